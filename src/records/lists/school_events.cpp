/*
 * Lists, adds and deletes events that belong to no student. Dates are brought to the NEIS form
 * before they are stored, and the listing sorts on that stored text. Reading turns a closed store
 * or a failed query into an empty list, while the two writing operations return the failure.
 */
#include "records/lists/school_events.hpp"

#include "core/startup/app.hpp"
#include "records/neis/neis_date.hpp"
#include "records/record_store.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mv {

std::vector<SchoolEvent> GetSchoolEvents(App& app) {
    std::vector<SchoolEvent> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    // The ORDER BY uses the raw column, not the COALESCE result: SQLite puts NULL dates first,
    // then "", then the dated events. Dates compare as text, so "2026.03.01." comes before
    // "2026.08.18.".
    auto statement = db->prepare("SELECT id, name, COALESCE(event_date, ''), COALESCE(category, ''), "
                                 "COALESCE(grade, 0), COALESCE(" MV_RFC3339("created_at") ", '') "
                                 "FROM local_school_events ORDER BY event_date ASC, created_at ASC, rowid ASC");
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // Only id and name can still be NULL in a way that matters; the other columns were given
        // defaults by the query.
        if (row.isNull(0) || row.isNull(1)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.int64(4), row.text(5)});
    });
    return out;
}

Result<std::string> SaveSchoolEvent(App& app, std::string_view name, std::string_view date,
                                    std::string_view category, std::int64_t grade) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    const std::string_view trimmed = text::trimSpace(name);
    if (trimmed.empty()) return fail("name is required");
    std::string id = newUuidV4();
    MV_TRY_STATUS(db->run("INSERT INTO local_school_events (id, name, event_date, category, grade) "
                          "VALUES (?, ?, ?, ?, ?)",
                          id, trimmed, normalizeNeisDate(date), text::trimSpace(category), grade));
    return id;
}

Status DeleteSchoolEvent(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_school_events WHERE id = ?", id));
    return {};
}

}  // namespace mv
