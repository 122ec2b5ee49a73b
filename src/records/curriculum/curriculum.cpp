/*
 * Fills three local tables with curriculum reference data from the sync service and reads them
 * back for the screens. A pull first fetches and checks the complete reply, then writes its rows
 * inside one transaction, so no write lock is held while the network is slow and a malformed reply
 * does not reach the tables. Each parsed element is a plain list of texts whose positions follow
 * the key list given to the fetch, and the storing loops rely on that order. A failed fetch or
 * store becomes a message and a log line, while a failed query gives an empty list.
 */
#include "records/curriculum/curriculum.hpp"

#include <chrono>
#include <spdlog/fmt/fmt.h>
#include <set>

#include "core/services/endpoints.hpp"
#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "util/http.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"
#include "util/time_text.hpp"

namespace mv {

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// One element of a reply with the text fields the pull reads; a missing or null field is empty.
using Element = std::vector<std::string>;

// The reply as a list of elements holding `keys` in order. Anything but an array of objects whose named
// fields are text (or null) is refused as a whole: a reply of the wrong shape writes nothing.
Result<std::vector<Element>> parseReply(const std::string& body, std::initializer_list<const char*> keys) {
    // The whole reply is checked before anything is returned, so one bad element at the end
    // discards the good ones ahead of it. An empty array is valid and gives an empty list.
    // Positions in the messages count from 1.
    Json parsed = readJsonOrDiscarded(body);
    if (parsed.is_discarded()) return fail("JSON 형식이 아닙니다");
    if (!parsed.is_array()) return fail("JSON 배열이 아닙니다");
    std::vector<Element> elements;
    elements.reserve(parsed.size());
    for (std::size_t index = 0; index < parsed.size(); ++index) {
        const Json& item = parsed[index];
        if (!item.is_object()) return fail(fmt::format("{}번째 항목이 객체가 아닙니다", index + 1));
        Element element;
        element.reserve(keys.size());
        for (const char* key : keys) {
            const auto it = item.find(key);
            // A place is filled even for an absent field; leaving it out would shift the later
            // fields, and callers read them by fixed index.
            if (it == item.end() || it->is_null()) {
                element.emplace_back();
            } else if (it->is_string()) {
                element.push_back(it->get<std::string>());
            } else {
                return fail(fmt::format("{}번째 항목의 {} 값이 문자열이 아닙니다", index + 1, key));
            }
        }
        elements.push_back(std::move(element));
    }
    return elements;
}

// GET the list at `path` of the sync base: the reply's elements, or the message the teacher sees.
Result<std::vector<Element>> fetchList(App& app, const char* path, std::initializer_list<const char*> keys) {
    http::Request request;
    request.url = ResolvedSyncURL(app) + path;
    request.timeout = 30s;
    request.maxBodyBytes = kCurriculumReplyLimit;
    auto response = http::send(request);
    if (!response) {
        const Error& error = response.error();
        // A reply over the limit or one cut off was received, not missed: the reading failed.
        if (http::failureKind(error) == http::FailureKind::TooLarge)
            return fail("응답 읽기 실패: 응답이 64MiB를 넘습니다");
        if (error.message.find("partial") != std::string::npos) return fail("응답 읽기 실패: " + error.message);
        return fail("서버 연결 실패(오프라인일 수 있음): " + error.message);
    }
    // Only 200 is accepted, so a 204 without a body is reported by its status and not as a parsing
    // failure.
    if (response->status != 200) return fail(fmt::format("서버 응답 오류 {}", response->status));
    auto elements = parseReply(response->body, keys);
    if (!elements) return fail("응답 파싱 실패: " + elements.error().message);
    return elements;
}

// Runs `store(connection)` in one transaction and gives its count, or the message of the failure.
template <class F>
Result<int> storeInOneTransaction(Database& db, F&& store) {
    // The lease keeps one connection for the entire transaction; BEGIN, the writes and COMMIT must
    // all go through it, since a SQLite transaction belongs to its connection. IMMEDIATE asks for
    // the write lock at the start, so a competing writer shows up here and not midway through the
    // rows.
    auto leased = db.lease();
    if (!leased) return fail("트랜잭션 시작 실패: " + leased.error().message);
    ConnectionLease connection = std::move(*leased);
    if (auto begun = connection->exec("BEGIN IMMEDIATE"); !begun)
        return fail("트랜잭션 시작 실패: " + begun.error().message);
    auto count = std::forward<F>(store)(*connection);
    if (!count) {
        (void)connection->exec("ROLLBACK");
        return fail("저장 실패: " + count.error().message);
    }
    // A COMMIT refused as busy leaves the SQLite transaction open, so it is rolled back before the
    // lease ends; otherwise the connection would carry it into its next use.
    if (auto committed = connection->exec("COMMIT"); !committed) {
        (void)connection->exec("ROLLBACK");
        return fail("저장 실패: " + committed.error().message);
    }
    return *count;
}

// Runs one prepared statement with new values; a failing row is skipped (false), the statement stays usable.
template <class... A>
bool runAgain(Statement& statement, const A&... args) {
    (void)statement.reset();
    // The reset has to come before this, because SQLite refuses new values for a statement that
    // has been stepped and not reset. Its result is ignored since it can repeat the error of the
    // previous run, which concerns an earlier row.
    if (!statement.bindAll(args...)) return false;
    return statement.run().has_value();
}

// Returns a reference, either to the argument or to the static text, so the argument must outlive
// the use of the result. The elements being stored do, as they live until the pull ends.
const std::string& versionOr2022(const std::string& version) {
    static const std::string fallback = kDefaultCurriculumVersion;
    return version.empty() ? fallback : version;
}

}  // namespace

// The numbered parameters let one bound value serve both the test for emptiness and the
// comparison. With an empty subject only the grade band narrows the result, and two empty
// arguments return the whole table.
std::vector<CurriculumStandard> GetCurriculumStandards(App& app, std::string_view subject,
                                                       std::string_view gradeBand) {
    Database* db = app.store();
    if (db == nullptr) return {};
    // Each filter applies only when its argument is given.
    auto statement = db->prepare("SELECT achievement_code, version_id, subject, grade_band, area_name, content "
                                 "FROM local_curriculum_standards "
                                 "WHERE (?1 = '' OR subject = ?1) AND (?2 = '' OR grade_band = ?2)",
                                 subject, gradeBand);
    std::vector<CurriculumStandard> out;
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        for (int column : {0, 1, 2, 3, 5})
            if (row.isNull(column)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.isNull(4) ? "" : row.text(4),
                       row.text(5)});
    });
    return out;
}

// With no version given, the same level of several versions comes back side by side, since the
// order looks at the level alone; version_id in each row tells them apart. Levels sort as text, so
// "A" comes before "B".
std::vector<AchievementLevel> GetAchievementLevels(App& app, std::string_view code, std::string_view versionId) {
    Database* db = app.store();
    if (db == nullptr) return {};
    auto statement = db->prepare("SELECT achievement_code, version_id, level, descriptor "
                                 "FROM local_curriculum_achievement_levels "
                                 "WHERE achievement_code = ?1 AND (?2 = '' OR version_id = ?2) ORDER BY level",
                                 code, versionId);
    std::vector<AchievementLevel> out;
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        for (int column : {0, 1, 2, 3})
            if (row.isNull(column)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3)});
    });
    return out;
}

std::vector<CurriculumVersion> GetCurriculumVersions(App& app) {
    Database* db = app.store();
    if (db == nullptr) return {};
    // Versions whose created_at is NULL come last, as SQLite ranks NULL below other values and the
    // order is descending.
    auto statement = db->prepare("SELECT id, revision, applies_grade_years, notice_date, source_url, created_at "
                                 "FROM local_curriculum_versions ORDER BY created_at DESC");
    std::vector<CurriculumVersion> out;
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        for (int column : {0, 1, 2})
            if (row.isNull(column)) return;
        const auto optional = [&row](int column) { return row.isNull(column) ? std::string() : row.text(column); };
        out.push_back({row.text(0), row.text(1), row.text(2), optional(3), optional(4), optional(5)});
    });
    return out;
}

std::string SyncCurriculumStandardsFromServer(App& app) {
    Database* db = app.store();
    if (db == nullptr) return "로컬 DB 미초기화";
    auto elements =
        fetchList(app, kCurriculumStandardsPath, {"achievement_code", "version", "subject", "grade_band", "area_name",
                                                  "content"});
    if (!elements) {
        logLine("[Curriculum] standards pull failed: {}", elements.error().message);
        return elements.error().message;
    }
    const std::string pulledAt = formatRfc3339Local(std::chrono::system_clock::now());
    auto stored = storeInOneTransaction(*db, [&](Connection& connection) -> Result<int> {
        Statement version = MV_TRY(connection.prepare(
            "INSERT OR IGNORE INTO local_curriculum_versions "
            "(id, revision, applies_grade_years, notice_date, source_url, created_at) "
            "VALUES (?1, ?1, '', '', 'sync-server', ?2)"));
        Statement standard = MV_TRY(connection.prepare(
            "INSERT INTO local_curriculum_standards "
            "(achievement_code, version_id, subject, grade_band, area_name, content) VALUES (?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(achievement_code, version_id) DO UPDATE SET subject = excluded.subject, "
            "grade_band = excluded.grade_band, area_name = excluded.area_name, content = excluded.content"));
        // Remembers the versions handled in this pull, so the version insert runs once for each
        // name and not for each standard.
        std::set<std::string> versionsSeen;
        int count = 0;
        for (const Element& e : *elements) {
            const std::string& code = e[0];
            const std::string& content = e[5];
            if (code.empty() || content.empty()) continue;
            const std::string& versionId = versionOr2022(e[1]);
            // An existing version row is kept as it is; an error here does not stop the standard.
            if (versionsSeen.insert(versionId).second) (void)runAgain(version, versionId, pulledAt);
            // Counts accepted writes, not new rows: a code and version listed twice adds 2 to the
            // count but leaves one row with the later values.
            if (runAgain(standard, code, versionId, e[2], e[3], e[4], content)) ++count;
        }
        return count;
    });
    if (!stored) {
        logLine("[Curriculum] standards not stored: {}", stored.error().message);
        return stored.error().message;
    }
    logLine("[Curriculum] {} standards pulled", *stored);
    return fmt::format("성취기준 {}건 동기화 완료", *stored);
}

std::string SyncCurriculumLevelsFromServer(App& app) {
    Database* db = app.store();
    if (db == nullptr) return "로컬 DB 미초기화";
    auto elements = fetchList(app, kCurriculumLevelsPath, {"achievement_code", "version", "level", "descriptor"});
    if (!elements) {
        logLine("[Curriculum] levels pull failed: {}", elements.error().message);
        return elements.error().message;
    }
    auto stored = storeInOneTransaction(*db, [&](Connection& connection) -> Result<int> {
        Statement level = MV_TRY(connection.prepare(
            "INSERT INTO local_curriculum_achievement_levels (achievement_code, version_id, level, descriptor) "
            "VALUES (?, ?, ?, ?) ON CONFLICT(achievement_code, version_id, level) "
            "DO UPDATE SET descriptor = excluded.descriptor"));
        int count = 0;
        for (const Element& e : *elements) {
            // Code, level and descriptor are required; an element without a version is kept and
            // filed under the default. Of three elements, one of them without a descriptor, two
            // are stored and the message says 2건.
            if (e[0].empty() || e[2].empty() || e[3].empty()) continue;
            if (runAgain(level, e[0], versionOr2022(e[1]), e[2], e[3])) ++count;
        }
        return count;
    });
    if (!stored) {
        logLine("[Curriculum] levels not stored: {}", stored.error().message);
        return stored.error().message;
    }
    logLine("[Curriculum] {} achievement levels pulled", *stored);
    return fmt::format("평가기준 {}건 동기화 완료", *stored);
}

}  // namespace mv
