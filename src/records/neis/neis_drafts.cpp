/*
 * Keeps adopted texts in local_neis_drafts and reads them back singly or as lists joined with the
 * active roster. Content goes through Encrypt before it is stored and through Decrypt in the
 * single read, so the queries select by student, record type and area and leave the text alone.
 * The functions share no state besides the store that App hands out. With the store closed the
 * readers return an empty result, while saving reports an error.
 */
#include "records/neis/neis_drafts.hpp"

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mv {

Status SaveNeisDraft(App& app, std::string_view studentId, std::string_view recordType, std::string_view area,
                     std::string_view content) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    if (studentId.empty() || recordType.empty()) return fail("student_id and record_type are required");
    const std::string sealed = MV_TRY(securecrypto::Encrypt(content));
    // SQLite accepts this conflict target only if the table has a unique key over exactly these
    // three columns. The fresh UUID matters for a first save alone.
    MV_TRY_STATUS(db->run("INSERT INTO local_neis_drafts (id, student_id, record_type, area, content, updated_at) "
                          "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP) "
                          "ON CONFLICT(student_id, record_type, area) DO UPDATE SET content = excluded.content, "
                          "updated_at = CURRENT_TIMESTAMP",
                          newUuidV4(), studentId, recordType, area, sealed));
    return {};
}

std::string GetNeisDraft(App& app, std::string_view studentId, std::string_view recordType, std::string_view area) {
    Database* db = app.store();
    if (db == nullptr) return {};
    const auto stored = db->scalar<std::string>(
        "SELECT content FROM local_neis_drafts WHERE student_id = ? AND record_type = ? AND area = ?", studentId,
        recordType, area);
    // The first test covers a failed query, the second a missing row; the caller sees both as an
    // empty text.
    if (!stored || !*stored) return {};
    return securecrypto::Decrypt(**stored);
}

std::vector<NeisAutoInputRecord> neisDraftsForBridge(App& app, std::string_view recordType, std::string_view area) {
    Database* db = app.store();
    if (db == nullptr) return {};
    constexpr const char* select =
        "SELECT s.student_number, s.name, d.content FROM local_neis_drafts d "
        "JOIN local_students s ON s.id = d.student_id "
        "WHERE s.is_active = 1 AND d.record_type = ? ";
    // An empty area drops the filter here, whereas adoptedNeisDrafts then matches just the rows
    // stored with an empty area.
    return records::neisRecordsFromRows(
        area.empty() ? db->prepareCached(std::string(select) + "ORDER BY s.student_number ASC", recordType)
                     : db->prepareCached(std::string(select) + "AND d.area = ? ORDER BY s.student_number ASC",
                                         recordType, area));
}

std::vector<records::StudentNeisRecord> adoptedNeisDrafts(App& app, std::string_view recordType,
                                                         std::string_view area) {
    Database* db = app.store();
    if (db == nullptr) return {};
    auto drafts = records::studentNeisRecordsFromRows(db->prepareCached(
        "SELECT s.id, s.student_number, s.name, d.content FROM local_neis_drafts d "
        "JOIN local_students s ON s.id = d.student_id "
        "WHERE s.is_active = 1 AND d.record_type = ? AND d.area = ? ORDER BY s.student_number ASC",
        recordType, area));
    // Blankness is judged on the converted records because the column itself holds Encrypt's
    // output.
    std::erase_if(drafts, [](const records::StudentNeisRecord& draft) { return text::isBlank(draft.record.text); });
    return drafts;
}

}  // namespace mv
