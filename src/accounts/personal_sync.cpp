/*
 * Moves the roster between the local database and the service as a JSON text nested in a JSON
 * body. A pull unwraps that text, merges its users in one transaction and then records the
 * session's token in app.personalPulledToken under personalPullMu. A push compares that record
 * with the current token and runs the pull itself when they differ, so signing in with another
 * token calls for a new pull.
 */
#include "accounts/personal_sync.hpp"

#include <mutex>
#include <string>

#include "core/roster/roster.hpp"
#include "core/roster/roster_rows.hpp"
#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "rpc/op_registry.hpp"
#include "util/json_fields.hpp"
#include "util/json_read.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"

namespace mv {

namespace {

using Json = nlohmann::json;

constexpr const char* kNoAccount = "로그인된 개인 계정이 없습니다.";

PersonalSimpleResult failed(std::string error) { return {.error = std::move(error)}; }
PersonalSimpleResult succeeded(std::string message) { return {.success = true, .message = std::move(message)}; }

bool pulledFor(App& app, const std::string& token) {
    std::lock_guard lock(app.personalPullMu);
    // An empty token is refused explicitly, since it would equal a personalPulledToken that is
    // still empty.
    return !token.empty() && app.personalPulledToken == token;
}

void notePulled(App& app, const std::string& token) {
    std::lock_guard lock(app.personalPullMu);
    app.personalPulledToken = token;
}

// The id of a local student at the same place with the same name, for a backup entry without one.
Result<std::string> localTwinId(Connection& c, const RosterRow& row) {
    // Several students can match; ordering by id makes the choice the same on each run. No match
    // gives an empty id, which tells the caller to mint one.
    const auto found = MV_TRY(c.scalar<std::string>(
        "SELECT id FROM local_students WHERE grade = ? AND class_num = ? AND student_number = ? AND name = ? "
        "ORDER BY id LIMIT 1",
        row.grade, row.class_num, row.number, row.name));
    return found.value_or(std::string());
}

}  // namespace

Result<std::int64_t> mergeLocalStudents(App& app, const Json& list) {
    Database* db = app.store();
    if (db == nullptr) return fail("로컬 DB가 연결되지 않았습니다");
    // Anything but a filled array counts as nothing to do and gives 0, not an error.
    if (!list.is_array() || list.empty()) return std::int64_t{0};
    std::int64_t written = 0;
    MV_TRY_STATUS(db->withTransaction([&](Connection& c) -> Status {
        for (std::size_t i = 0; i < list.size(); ++i) {
            RosterRow row = rosterRowFromJson(list[i]);
            // The order matters: the backup's own id first, then a local match, and a new id last.
            // Minting before the lookup would add a student a second time when an entry has no id.
            if (row.id.empty()) row.id = MV_TRY(localTwinId(c, row));
            if (row.id.empty()) row.id = mintBackupRowId(i);
            MV_TRY_STATUS(writeRosterRow(c, row));
            ++written;
        }
        return {};
    }));
    return written;
}

PersonalSimpleResult PullPersonalSync(App& app) {
    const PersonalSession session = GetPersonalSession(app);
    if (session.token.empty()) return failed(kNoAccount);
    auto reply = httpGetJSONSync(personalSyncBaseURL(app) + "/api/personal/sync/pull", session.token);
    if (!reply) return failed(reply.error().message);
    if (reply->status >= 400)
        return failed(parseErrorBody(reply->body, "동기화 데이터를 불러오는 데 실패했습니다."));
    const Json parsed = readJsonOrDiscarded(reply->body);
    if (!parsed.is_object()) return failed("데이터 파싱 실패");
    const std::string data = textMember(parsed, "data_json");
    // No backup yet still counts as a completed pull; otherwise the first push of a new account
    // would be held back.
    if (data.empty()) {
        notePulled(app, session.token);
        return succeeded("불러올 동기화 데이터가 없습니다.");
    }
    // Second parse: data_json is itself text, such as "{\"users\":[]}". That example is valid and
    // empty, so it is noted as pulled, whereas a missing or non-array users fails and leaves
    // pushing blocked.
    const Json backup = readJsonOrDiscarded(data);
    const auto users = backup.is_object() ? backup.find("users") : backup.end();
    if (!backup.is_object() || users == backup.end() || !users->is_array())
        return failed("동기화 데이터 형식이 올바르지 않습니다.");
    if (users->empty()) {
        notePulled(app, session.token);
        return succeeded("동기화된 학생 정보가 비어있습니다.");
    }
    if (auto merged = mergeLocalStudents(app, *users); !merged) return failed(merged.error().message);
    // Noted only after the merge has succeeded, so a failed write makes the next push pull again.
    notePulled(app, session.token);
    return succeeded("학생 데이터 복구 성공");
}

PersonalSimpleResult PushPersonalSync(App& app) {
    const PersonalSession session = GetPersonalSession(app);
    if (session.token.empty()) return failed(kNoAccount);
    if (!pulledFor(app, session.token)) {
        logLine("[PersonalSync] no pull of this account yet in this run; pulling before the push");
        // Runs before the roster is read below, so the upload includes the rows just merged. A
        // failed pull is returned as the push's own result.
        if (PersonalSimpleResult pulled = PullPersonalSync(app); !pulled.success) return pulled;
    }
    const Json roster = readJsonOrDiscarded(GetLocalStudents(app, 0, 0));
    if (!roster.is_array()) return failed("학생 데이터를 읽는 중 오류가 발생했습니다.");
    std::string data;
    // dump throws when a string is not valid UTF-8; the catch turns that into an ordinary failed
    // result.
    try {
        data = Json{{"users", roster}}.dump();
    } catch (const std::exception&) {
        return failed("페이로드 생성 오류");
    }
    auto reply = httpPostJSONSync(personalSyncBaseURL(app) + "/api/personal/sync/push",
                                  Json{{"data_json", data}, {"timestamp", nowRfc3339Local()}}, session.token);
    if (!reply) return failed(reply.error().message);
    if (reply->status < 400) return succeeded("동기화 성공");
    return failed(parseErrorBody(reply->body, "동기화 실패"));
}

// The handlers hold `app` by reference, so it must outlive their registration in `ops`.
void registerPersonalSyncOps(OpRegistry& ops, App& app) {
    ops.add("PushPersonalSync", [&app] { return PushPersonalSync(app); });
    ops.add("PullPersonalSync", [&app] { return PullPersonalSync(app); });
}

}  // namespace mv
