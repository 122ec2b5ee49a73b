/*
 * Stores opinion texts in two tables: one current row per student and an append-only list of
 * earlier texts. Both savers encrypt before touching the database, and both readers share
 * `readOpinions`, which decrypts. The tables are independent: saving a current opinion copies
 * nothing into the history, so a caller that wants the old text kept must save it there itself.
 */
#include "records/notes/opinion.hpp"

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"
#include "util/uuid.hpp"

namespace mv {

namespace {

// Both tables share their columns; a row with a NULL where the record needs text cannot be read and
// is skipped.
std::vector<OpinionRecord> readOpinions(Result<Statement> statement) {
    std::vector<OpinionRecord> out;
    // A failed prepare looks the same to the caller as a table without rows.
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // All four columns are required, the creation time included, so a row without one is
        // dropped here.
        for (int column = 0; column < 4; ++column)
            if (row.isNull(column)) return;
        out.push_back({row.text(0), row.text(1), securecrypto::Decrypt(row.text(2)), row.text(3)});
    });
    return out;
}

}  // namespace

Status SaveOpinionRecord(App& app, std::string_view studentId, std::string_view content) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(content));
    // The conflict clause needs a unique `student_id`. On a conflict the fresh UUID is discarded,
    // and the time is set explicitly because a column default applies to inserts alone.
    MV_TRY_STATUS(db->run("INSERT INTO local_opinions (id, student_id, content) VALUES (?, ?, ?) "
                          "ON CONFLICT(student_id) DO UPDATE SET content = excluded.content, "
                          "created_at = CURRENT_TIMESTAMP",
                          newUuidV4(), studentId, sealed));
    return {};
}

std::vector<OpinionRecord> GetOpinionRecords(App& app) {
    Database* db = app.store();
    if (db == nullptr) return {};
    return readOpinions(
        db->prepare("SELECT id, student_id, content, " MV_RFC3339("created_at") " FROM local_opinions"));
}

Status SaveOpinionHistory(App& app, std::string_view studentId, std::string_view content) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(content));
    MV_TRY_STATUS(db->run("INSERT INTO local_opinion_histories (id, student_id, content) VALUES (?, ?, ?)",
                          newUuidV4(), studentId, sealed));
    return {};
}

std::vector<OpinionRecord> GetOpinionHistories(App& app, std::string_view studentId) {
    Database* db = app.store();
    if (db == nullptr) return {};
    // Entries with equal `created_at` come in no defined order.
    return readOpinions(db->prepare("SELECT id, student_id, content, " MV_RFC3339("created_at")
                                    " FROM local_opinion_histories WHERE student_id = ? ORDER BY created_at DESC",
                                    studentId));
}

Status DeleteOpinionHistory(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_opinion_histories WHERE id = ?", id));
    return {};
}

}  // namespace mv
