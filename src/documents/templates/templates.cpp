/*
 * Stores form templates as rows of one table and keeps their version, content hash and sync mark
 * in step with each save. A save fills in defaults, hashes the content, writes the row in a
 * transaction, reads it back and then looks for similar templates. Outside personal mode, saving
 * and deleting also start a background job for the school side; its failure is only logged and
 * does not alter the local result. Those jobs hold the app by reference, so it must outlive them,
 * and ids by copy.
 */
#include "documents/templates/templates.hpp"

#include <limits>

#include "core/startup/app.hpp"
#include "documents/templates/template_files.hpp"
#include "documents/templates/template_schema.hpp"
#include "documents/templates/templates_sync.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mv {

namespace {

// Stored times ("YYYY-MM-DD HH:MM:SS", UTC) as RFC 3339.
#define MV_TEMPLATE_TIME(column) "COALESCE(strftime('%Y-%m-%dT%H:%M:%SZ', " column "), '')"

// readTemplate reads these columns by position, so this list, the one in kSelectAll and the
// indexes there must change together. The time macro works by joining string literals, so its
// argument has to be a literal too.
constexpr const char* kSelectOne =
    "SELECT id, title, source_filename, schema_json, body_json, content_hash, source_path, version, school_synced, "
    MV_TEMPLATE_TIME("created_at") ", " MV_TEMPLATE_TIME("updated_at") " FROM local_templates WHERE id = ?";

// The empty literal stands where body_json would be and keeps the later columns at the same
// indexes. CURRENT_TIMESTAMP counts whole seconds, so rowid settles the order of templates saved
// within the same second.
constexpr const char* kSelectAll =
    "SELECT id, title, source_filename, schema_json, '', content_hash, source_path, version, school_synced, "
    MV_TEMPLATE_TIME("created_at") ", " MV_TEMPLATE_TIME("updated_at")
    " FROM local_templates ORDER BY updated_at DESC, rowid DESC";

// Call it only after a step that returned a row.
LocalTemplate readTemplate(const Statement& row) {
    return LocalTemplate{.id = row.text(0),
                         .title = row.text(1),
                         .source_filename = row.text(2),
                         .schema_json = row.text(3),
                         .body_json = row.text(4),
                         .content_hash = row.text(5),
                         .source_path = row.text(6),
                         .version = row.int64(7),
                         .school_synced = row.int64(8) != 0,
                         .created_at = row.text(9),
                         .updated_at = row.text(10)};
}

// Another template looks like the saved one when it has the same content, or when one title holds the
// other (titles of a single byte match too much to count).
bool looksSimilar(const LocalTemplate& saved, const std::string& hash, const std::string& title) {
    // Equal content is enough whatever the titles say, so this test comes before those that reject
    // a title.
    if (hash == saved.content_hash) return true;
    if (saved.title.size() <= 1) return false;
    const std::string_view other = text::trimSpace(title);
    // An empty string is found in every string, so a blank title would otherwise match each saved
    // one.
    if (other.empty()) return false;
    // Both directions are tried: a saved "Trip" matches "Trip consent", and a saved "Trip consent"
    // matches "Trip". Case counts.
    return other.find(saved.title) != std::string_view::npos || saved.title.find(other) != std::string::npos;
}

Result<std::vector<LocalTemplate>> similarTemplates(Database& db, const LocalTemplate& saved) {
    auto rows = MV_TRY(db.prepare("SELECT id, title, content_hash, version, " MV_TEMPLATE_TIME("updated_at")
                                  " FROM local_templates WHERE id <> ? ORDER BY updated_at DESC, rowid DESC",
                                  saved.id));
    std::vector<LocalTemplate> similar;
    for (;;) {
        // A failed step is passed up as an error here, unlike in GetLocalTemplates;
        // SaveLocalTemplate logs it and leaves the list out.
        if (!MV_TRY(rows.step())) break;
        const std::string title = rows.text(1);
        const std::string hash = rows.text(2);
        if (!looksSimilar(saved, hash, title)) continue;
        // Only these members are read; the schema, body, source and creation time stay empty in
        // the entries of this list.
        similar.push_back(LocalTemplate{
            .id = rows.text(0), .title = title, .content_hash = hash, .version = rows.int64(3), .updated_at = rows.text(4)});
    }
    return similar;
}

}  // namespace

void to_json(nlohmann::json& j, const LocalTemplate& t) {
    j = nlohmann::json{{"id", t.id},
                       {"title", t.title},
                       {"source_filename", t.source_filename},
                       {"schema_json", t.schema_json},
                       {"body_json", t.body_json},
                       {"content_hash", t.content_hash},
                       {"source_path", t.source_path},
                       {"version", t.version},
                       {"school_synced", t.school_synced},
                       {"created_at", t.created_at},
                       {"updated_at", t.updated_at}};
}

void to_json(nlohmann::json& j, const SaveTemplateResult& r) {
    j = nlohmann::json{{"template", r.template_}, {"similar_to_purge", nullptr}};
    // The key is present in either case, with null when there is no list.
    if (r.similar_to_purge) j["similar_to_purge"] = *r.similar_to_purge;
}

namespace templates {

std::int64_t nextVersion(std::int64_t stored) {
    // 0 gives 1 and 4 gives 5, while -3 and the largest value both give 1. The check comes before
    // the addition because signed overflow is undefined.
    if (stored < 0 || stored == std::numeric_limits<std::int64_t>::max()) return 1;
    return stored + 1;
}

}  // namespace templates

Result<SaveTemplateResult> SaveLocalTemplate(App& app, const std::string& id, const std::string& title,
                                             const std::string& sourceFilename, const std::string& schemaJson,
                                             const std::string& bodyJson, const std::string& sourcePath) {
    Database* db = app.store();
    if (db == nullptr) return fail(templates::kStoreNotOpen);
    // An empty id asks for a new template. An id that is given but has no row yet is inserted
    // under that id, with version 1.
    const std::string savedId = id.empty() ? newUuidV4() : id;
    const std::string schema = schemaJson.empty() ? "[]" : schemaJson;
    const std::string body = bodyJson.empty() ? "[]" : bodyJson;
    // Text that is not JSON is kept as it came (it hashes as an empty list); text beyond the reader's
    // limits is refused, since the library, the sync and the screens read it again.
    for (const std::string* text : {&schema, &body})
        if (auto within = checkJsonLimits(*text); !within) return fail("템플릿 저장 실패: " + within.error().message);
    // The title is not part of the hash, so renaming a template leaves its content hash as it was.
    const std::string hash = templates::computeTemplateHash(schema, body);
    const std::string trimmedTitle(text::trimSpace(title));

    // Reading the stored version and writing the next one in one transaction: two saves of one template
    // at once still count two versions.
    const Status saved = db->withTransaction([&](Connection& c) -> Status {
        // Stays 0 when no row is found, which nextVersion turns into 1.
        std::int64_t storedVersion = 0;
        std::string storedPath;
        if (!id.empty()) {
            auto row = MV_TRY(c.prepare("SELECT version, source_path FROM local_templates WHERE id = ?", id));
            if (MV_TRY(row.step())) {
                storedVersion = row.int64(0);
                storedPath = row.text(1);
            }
        }
        // An empty sourcePath keeps the path already stored, so a save without one does not lose
        // the link to the source form. The title, source name, schema and body have no such
        // fallback: what the caller passes replaces them.
        const std::string path = sourcePath.empty() ? storedPath : sourcePath;
        // One statement serves new and existing templates. The update part leaves created_at out,
        // so the first save's time survives, and it sets school_synced back to 0 because the new
        // content has not been pushed yet.
        MV_TRY(c.run("INSERT INTO local_templates (id, title, source_filename, schema_json, body_json, content_hash, "
                     "source_path, version, school_synced, created_at, updated_at) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP) "
                     "ON CONFLICT(id) DO UPDATE SET title = excluded.title, source_filename = excluded.source_filename, "
                     "schema_json = excluded.schema_json, body_json = excluded.body_json, "
                     "content_hash = excluded.content_hash, source_path = excluded.source_path, "
                     "version = excluded.version, school_synced = 0, updated_at = CURRENT_TIMESTAMP",
                     savedId, trimmedTitle, sourceFilename, schema, body, hash, path,
                     templates::nextVersion(storedVersion)));
        return {};
    });
    if (!saved) return fail("로컬 DB 저장 실패: " + saved.error().message);

    SaveTemplateResult result;
    // Read back from the store because the version and both times are set during the write and are
    // not known here.
    result.template_ = MV_TRY(GetLocalTemplate(app, savedId));
    auto similar = similarTemplates(*db, result.template_);
    // The template is already committed at this point, so a failed search costs only the list of
    // similar ones, not the save.
    if (!similar) logLine("[Templates] similar templates not read: {}", similar.error().message);
    else if (!similar->empty()) result.similar_to_purge = std::move(*similar);

    // Started after the commit, so the job can find the row. It takes savedId, since id is empty
    // for a new template.
    if (app.state().appMode != "personal") {
        app.backgroundJobs.start([&app, savedId] {
            if (auto pushed = PushTemplate(app, savedId); !pushed)
                logLine("[Templates] push of {} failed: {}", savedId, pushed.error().message);
        });
    }
    return result;
}

Result<LocalTemplate> GetLocalTemplate(App& app, const std::string& id) {
    Database* db = app.store();
    if (db == nullptr) return fail(templates::kStoreNotOpen);
    // Errors from preparing, from stepping and from an unknown id get the same opening words, so a
    // caller can tell them apart only by the rest of the message.
    auto row = db->prepare(kSelectOne, id);
    if (!row) return fail("템플릿 조회 실패: " + row.error().message);
    auto found = row->step();
    if (!found) return fail("템플릿 조회 실패: " + found.error().message);
    if (!*found) return fail("템플릿 조회 실패: 해당 템플릿이 없습니다");
    return readTemplate(*row);
}

Result<std::vector<LocalTemplate>> GetLocalTemplates(App& app) {
    Database* db = app.store();
    if (db == nullptr) return fail(templates::kStoreNotOpen);
    auto rows = MV_TRY(db->prepare(kSelectAll));
    std::vector<LocalTemplate> list;
    for (;;) {
        auto more = rows.step();
        // A failed step ends the walk with the rows read so far.
        if (!more || !*more) break;
        list.push_back(readTemplate(rows));
    }
    return list;
}

Status DeleteLocalTemplate(App& app, const std::string& id) {
    Database* db = app.store();
    if (db == nullptr) return fail(templates::kStoreNotOpen);
    if (app.state().appMode != "personal") {
        // The job gets its own copy of the id, as it may still run after this call has returned;
        // the local deletion below does not wait for it.
        app.backgroundJobs.start([&app, id] {
            if (auto deleted = deleteRemoteTemplate(app, id); !deleted)
                logLine("[Templates] remote deletion of {} failed: {}", id, deleted.error().message);
        });
    }
    // An id without a row deletes nothing and still counts as success.
    MV_TRY(db->run("DELETE FROM local_templates WHERE id = ?", id));
    return {};
}

}  // namespace mv
