/*
 * Keeps counselling notes in the `local_counseling` table. Writes encrypt the content before any
 * SQL runs, and reads decrypt it row by row, so only `content` is sealed while date and type stay
 * plain for sorting. Writes without an open store fail with an error, whereas the read just
 * returns an empty list.
 */
#include "records/notes/counseling.hpp"

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"
#include "util/uuid.hpp"

namespace mv {

std::vector<CounselingRecord> GetCounselingRecords(App& app, std::string_view studentId) {
    std::vector<CounselingRecord> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    // Dates compare as text, so a month written "9" ranks above "10"; callers need zero-padded
    // dates for a true order.
    auto statement = db->prepare("SELECT id, student_id, date, type, content, " MV_RFC3339("created_at")
                                 " FROM local_counseling WHERE student_id = ? ORDER BY date DESC, created_at DESC",
                                 studentId);
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // Columns 0 to 4 must be present, and the return skips just this row. Column 5, the
        // creation time, may be NULL and then becomes "".
        for (int column = 0; column < 5; ++column)
            if (row.isNull(column)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3), securecrypto::Decrypt(row.text(4)),
                       row.isNull(5) ? std::string() : row.text(5)});
    });
    return out;
}

Status SaveCounselingRecord(App& app, std::string_view studentId, std::string_view date, std::string_view type,
                            std::string_view content) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(content));
    MV_TRY_STATUS(db->run("INSERT INTO local_counseling (id, student_id, date, type, content) VALUES (?, ?, ?, ?, ?)",
                          newUuidV4(), studentId, date, type, sealed));
    return {};
}

Status UpdateCounselingRecord(App& app, std::string_view id, std::string_view date, std::string_view type,
                              std::string_view content) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(content));
    // The id is bound last, matching the final placeholder, although it comes first in the
    // signature.
    MV_TRY_STATUS(db->run("UPDATE local_counseling SET date = ?, type = ?, content = ? WHERE id = ?", date, type,
                          sealed, id));
    return {};
}

Status DeleteCounselingRecord(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_counseling WHERE id = ?", id));
    return {};
}

}  // namespace mv
