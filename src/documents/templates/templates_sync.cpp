/*
 * Keeps the local_templates table and the school server's template list in step over HTTP. Each
 * operation first asks syncTarget for an address and token, and ends quietly as a success when
 * there is none. A push sends one row and then sets its school_synced flag. A pull walks the
 * server's list, and that flag decides whether a matching row may be overwritten or must be sent
 * up instead. Rows held back that way go through PushTemplate once the walk is over.
 */
#include "documents/templates/templates_sync.hpp"

#include <set>

#include "core/startup/app.hpp"
#include "documents/templates/template_files.hpp"
#include "documents/templates/templates.hpp"
#include "util/http.hpp"
#include "util/json_fields.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"

namespace mv {

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kTemplatesPath = "/api/core/templates";
// Deletion has its own limit; push and pull use http::kSharedClientTimeout.
constexpr auto kDeleteTimeout = 30s;

// Address and token of the school account, or nothing when sync does not run (personal mode, no token,
// no address). One snapshot, so the three always belong together.
struct SyncTarget {
    std::string base;
    std::string token;
};

std::optional<SyncTarget> syncTarget(const App& app) {
    const AppState s = app.state();
    // Any one of the three conditions is enough. Callers turn the empty answer into an empty
    // success or a count of 0, not an error.
    if (s.appMode == "personal" || s.authToken.empty() || s.apiBase.empty()) return std::nullopt;
    return SyncTarget{s.apiBase, s.authToken};
}

// The server's list: entries carry the library's members from `id` to `version`.
Result<std::vector<LocalTemplate>> parseList(const std::string& body) {
    const Json list = readJsonOrDiscarded(body);
    if (list.is_discarded()) return fail("JSON 형식이 아닙니다");
    std::vector<LocalTemplate> out;
    // A JSON null counts as an empty list, so it has to be tested before the array check, which
    // would refuse it.
    if (list.is_null()) return out;
    if (!list.is_array()) return fail("목록이 아닙니다");
    for (const Json& entry : list) {
        // One bad entry fails the whole list, so PullTemplates writes nothing from an answer it
        // can read only in part.
        if (!entry.is_object()) return fail("항목이 객체가 아닙니다");
        LocalTemplate t;
        if (!readTextMember(entry, "id", t.id) || !readTextMember(entry, "title", t.title) ||
            !readTextMember(entry, "source_filename", t.source_filename) || !readTextMember(entry, "schema_json", t.schema_json) ||
            !readTextMember(entry, "body_json", t.body_json) || !readTextMember(entry, "content_hash", t.content_hash))
            return fail("항목의 형식이 맞지 않습니다");
        // A missing or null version keeps the default of LocalTemplate. Another type fails: 3 is
        // accepted, while 3.0 and "3" are not.
        if (const auto v = entry.find("version"); v != entry.end() && !v->is_null()) {
            if (!v->is_number_integer()) return fail("version이 정수가 아닙니다");
            t.version = v->get<std::int64_t>();
        }
        out.push_back(std::move(t));
    }
    return out;
}

// A library row found by hash or by id. When synced is false, a pull must not write over the row.
struct LocalMatch {
    std::string id;
    bool synced = false;
};

// The statement must take one parameter and select the id and school_synced in that order, because
// the columns are read by position. The result has three outcomes: a database error, an empty
// optional for no row, or the first row.
Result<std::optional<LocalMatch>> findLocal(Database& db, const char* sql, const std::string& key) {
    auto row = MV_TRY(db.prepare(sql, key));
    if (!MV_TRY(row.step())) return std::optional<LocalMatch>();
    return std::optional<LocalMatch>(LocalMatch{row.text(0), row.int64(1) != 0});
}

}  // namespace

Status PushTemplate(App& app, const std::string& id) {
    const auto target = syncTarget(app);
    if (!target) return {};
    const LocalTemplate t = MV_TRY(GetLocalTemplate(app, id));
    // The payload has no id, so the server is not told the local one. That is why a pull looks for
    // a matching content_hash before it tries ids.
    const Json payload{{"title", t.title},
                       {"source_filename", t.source_filename},
                       {"schema_json", t.schema_json},
                       {"body_json", t.body_json},
                       {"content_hash", t.content_hash},
                       {"version", t.version}};
    http::Request request = http::jsonRequest("POST", target->base + kTemplatesPath, payload);
    request.bearer = target->token;
    request.timeout = http::kSharedClientTimeout;
    const auto answer = http::send(request);
    if (!answer) return fail("템플릿 동기화 서버 연결 실패: " + answer.error().message);
    if (answer->status != 200 && answer->status != 201)
        return fail("템플릿 동기화 실패(" + std::to_string(answer->status) + "): " + answer->body);
    // The server already holds the template here, so a failed mark is only logged and the push
    // still succeeds. The row then stays unsynced, and a later pull that matches it sends it
    // again.
    if (Database* db = app.store()) {
        if (auto marked = db->run("UPDATE local_templates SET school_synced = 1, updated_at = CURRENT_TIMESTAMP WHERE id = ?", id);
            !marked)
            logLine("[Templates] synced mark of {} not written: {}", id, marked.error().message);
    }
    return {};
}

Result<int> PullTemplates(App& app) {
    const auto target = syncTarget(app);
    if (!target) return 0;
    http::Request request;
    request.url = target->base + kTemplatesPath;
    request.bearer = target->token;
    request.timeout = http::kSharedClientTimeout;
    const auto answer = http::send(request);
    if (!answer) return fail("템플릿 목록 서버 연결 실패: " + answer.error().message);
    if (answer->status != 200)
        return fail("템플릿 목록 조회 실패(" + std::to_string(answer->status) + "): " + answer->body);
    auto entries = parseList(answer->body);
    if (!entries) return fail("템플릿 목록 파싱 실패: " + entries.error().message);
    Database* db = app.store();
    if (db == nullptr) return fail(templates::kStoreNotOpen);

    // Counts rows inserted or replaced. A list with one new template, one already known by hash
    // and one matching an unsynced row gives 1.
    int count = 0;
    // Local templates with edits the server has not seen: pushed after the walk instead of overwritten.
    std::set<std::string> unsynced;
    for (const LocalTemplate& entry : *entries) {
        // Several rows may share a hash; ordering by rowid makes the choice the same on each pull.
        auto byHash = findLocal(*db, "SELECT id, school_synced FROM local_templates WHERE content_hash = ? ORDER BY rowid LIMIT 1",
                                entry.content_hash);
        // A database error costs this entry only; the walk goes on with the next one.
        if (!byHash) {
            logLine("[Templates] pulled entry not matched: {}", byHash.error().message);
            continue;
        }
        if (*byHash) {
            if (!(*byHash)->synced) {
                unsynced.insert((*byHash)->id);
                continue;
            }
            // Equal hashes mean the content is taken as equal, so just the title is refreshed.
            // This does not add to the count.
            if (auto renamed = db->run("UPDATE local_templates SET title = ?, school_synced = 1, updated_at = CURRENT_TIMESTAMP "
                                       "WHERE id = ?",
                                       entry.title, (*byHash)->id);
                !renamed)
                logLine("[Templates] pulled title not written: {}", renamed.error().message);
            continue;
        }

        // An entry without an id is stored under its content hash, so a hash of "ab12" also
        // becomes the row's id.
        const std::string id = entry.id.empty() ? entry.content_hash : entry.id;
        auto byId = findLocal(*db, "SELECT id, school_synced FROM local_templates WHERE id = ?", id);
        // The same id with another hash means the contents differ. If the local side is unsynced,
        // it wins and is pushed later.
        if (byId && *byId && !(*byId)->synced) {
            unsynced.insert(id);
            continue;
        }
        // A new id inserts a full row. A known id has its title, schema, body and hash replaced,
        // while columns such as source_path and created_at keep their local values. An empty
        // schema or body is stored as "[]".
        auto written = db->run(
            "INSERT INTO local_templates (id, title, source_filename, schema_json, body_json, content_hash, source_path, "
            "version, school_synced, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, '', ?, 1, CURRENT_TIMESTAMP, "
            "CURRENT_TIMESTAMP) ON CONFLICT(id) DO UPDATE SET title = excluded.title, schema_json = excluded.schema_json, "
            "body_json = excluded.body_json, content_hash = excluded.content_hash, school_synced = 1, "
            "updated_at = CURRENT_TIMESTAMP",
            id, entry.title, entry.source_filename, entry.schema_json.empty() ? "[]" : entry.schema_json,
            entry.body_json.empty() ? "[]" : entry.body_json, entry.content_hash, entry.version);
        if (written) ++count;
        else logLine("[Templates] pulled template {} not written: {}", id, written.error().message);
    }
    // The set holds an id once even if two entries led to the same row, so it is pushed once. A
    // failed push is logged and leaves the count as it is.
    for (const std::string& id : unsynced) {
        if (auto pushed = PushTemplate(app, id); !pushed)
            logLine("[Templates] push of unsynced {} during pull failed: {}", id, pushed.error().message);
    }
    return count;
}

Status deleteRemoteTemplate(App& app, const std::string& id) {
    const auto target = syncTarget(app);
    if (!target) return {};
    http::Request request;
    request.method = "DELETE";
    // The id becomes one path segment; without escaping, a "/" inside it would address a different
    // path.
    request.url = target->base + kTemplatesPath + "/" + http::escapePathSegment(id);
    request.bearer = target->token;
    request.timeout = kDeleteTimeout;
    MV_TRY(http::send(request));
    return {};
}

}  // namespace mv
