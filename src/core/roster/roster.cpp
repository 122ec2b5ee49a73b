/*
 * Keeps the student roster in the local store and passes each local change on to the school server
 * through the offline queue. An add, edit or delete is checked, has its phones and consent code
 * encrypted before the transaction opens, is written in that transaction, and is queued only after
 * it succeeds, so a failed write tells the server nothing. Server lists flow the other way through
 * replace or merge, which both hold back while roster calls are queued and afterwards refresh the
 * store replica on a detached thread. Snapshots copy roster rows under a batch id, from which they
 * can be listed, restored or deleted.
 */
#include "core/roster/roster.hpp"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "core/store/activity_log.hpp"
#include "core/startup/app.hpp"
#include "core/roster/offline_queue.hpp"
#include "core/store/secure_db.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/http.hpp"
#include "util/json_read.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;

// Uses the same member names as from_json, so a student written here reads back unchanged. Phones
// and consent code go out as the struct holds them, which is decrypted when it came from
// readLocalStudents.
void to_json(nlohmann::json& j, const LocalStudent& s) {
    j = nlohmann::json{{"id", s.id},
                       {"number", s.number},
                       {"name", s.name},
                       {"grade", s.grade},
                       {"class_num", s.class_num},
                       {"gender", s.gender},
                       {"parent_phone", s.parent_phone},
                       {"parent_phone2", s.parent_phone2},
                       {"parent_consent_code", s.parent_consent_code},
                       {"is_active", s.is_active}};
}

namespace {

// The trimmed view points into the temporary that Decrypt returns, so the copy into a std::string
// has to happen within this one expression; keeping the view in a variable would leave it
// dangling.
std::string decryptTrimmed(const std::string& stored) {
    return std::string(text::trimSpace(securecrypto::Decrypt(stored)));
}

constexpr const char* kNotInitialized = "local DB uninitialized";
constexpr const char* kNotInitializedKo = "로컬 DB가 초기화되지 않았습니다";
// The SQL in dropLocalTwins and SyncLocalStudentsConfig spells this prefix and its length of 6 out
// as literals, so a change here has to be made there too.
constexpr std::string_view kLocalPrefix = "local_";

// Whole numbers as the rows bring them: JSON numbers cut to integers, texts by their leading decimal
// integer, everything else 0. Values beyond int are 0 rather than a wrapped-around number.
int lenientInt(const Json& v) {
    // long double and the wider argument keep the comparison ahead of the narrowing cast; casting
    // first would already have lost the value that is being tested.
    const auto fits = [](long double d) {
        return d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max();
    };
    if (v.is_number_integer()) {
        // is_number_integer is true for signed and unsigned values alike. The unsigned ones are
        // taken first because a value above the int64 range would turn negative if read as int64.
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            return u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(u) : 0;
        }
        const auto i = v.get<std::int64_t>();
        return fits(static_cast<long double>(i)) ? static_cast<int>(i) : 0;
    }
    if (v.is_number_float()) {
        // Truncation comes before the range test, so 3.7 gives 3 and -0.5 gives 0. NaN and
        // infinity are stopped by isfinite, since casting them to int is undefined.
        const double d = std::trunc(v.get<double>());
        return std::isfinite(d) && fits(d) ? static_cast<int>(d) : 0;
    }
    if (v.is_string()) {
        std::string_view t = text::trimSpace(v.get_ref<const std::string&>());
        // from_chars accepts a leading minus but not a plus, so the plus is removed by hand and
        // "+5" reads as 5.
        if (!t.empty() && t.front() == '+') t.remove_prefix(1);
        int value = 0;
        const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
        // Trailing text is ignored because `end` is not looked at: "12번" gives 12. A text without
        // leading digits and one beyond int, such as "99999999999", both report an error and give
        // 0.
        return error == std::errc() ? value : 0;
    }
    return 0;
}

// A missing member and one of another type both give "", so a phone sent as a JSON number is
// dropped rather than converted.
std::string lenientText(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int lenientIntMember(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it == j.end() ? 0 : lenientInt(*it);
}

bool isLocalId(std::string_view id) { return id.starts_with(kLocalPrefix); }

// Milliseconds since the epoch, strictly increasing within the process, so two ids or snapshot batches
// made in the same millisecond never collide.
std::int64_t uniqueMillis() {
    // Shared by student ids and snapshot batch ids, which therefore never get the same number
    // within one run. It starts at 0 with each process, so uniqueness across restarts rests on the
    // clock alone.
    static std::atomic<std::int64_t> last{0};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    std::int64_t previous = last.load();
    std::int64_t next = 0;
    do {
        // With `last` at 1000 and the clock also at 1000 the result is 1001; when the clock is set
        // back, the numbers go on counting up from `last`. A failed exchange reloads `previous`,
        // so the next round starts from the value another thread has just stored.
        next = std::max(now, previous + 1);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

// The replace handler puts a substitute character in place of invalid UTF-8. The default handler
// would throw, and here that could happen after the local change is already stored.
std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The roster change goes to the school server later; the local change stands even when queueing fails.
void queueBestEffort(App& app, std::string_view method, const std::string& path, const std::string& body) {
    if (auto queued = QueueOfflineAction(app, method, path, body); !queued)
        logLine("[Roster] queueing {} {} failed: {}", method, path, queued.error().message);
}

// The student JSON of the interface: an object whose `required` members are JSON numbers.
Result<Json> parseStudentObject(std::string_view studentJson, std::initializer_list<const char*> required) {
    // Unreadable JSON comes back as a discarded value, which is not an object, so syntax errors
    // and wrong top-level types share one message.
    Json j = readJsonOrDiscarded(studentJson);
    if (!j.is_object()) return fail("학생 정보를 읽을 수 없습니다 (JSON 형식 오류)");
    // The texts carry the Korean particle that fits each word, which is why they are not assembled
    // from the key. A key passed in `required` must have an entry here, because `at` throws for an
    // unknown one.
    static const std::map<std::string_view, const char*> subjects = {
        {"number", "번호는"}, {"grade", "학년은"}, {"class_num", "반은"}};
    for (const char* key : required) {
        const auto it = j.find(key);
        // Stricter than from_json on purpose of the required members: the text "7" is refused here
        // although from_json would read it as 7. Fractions pass this test and are cut off later.
        if (it == j.end() || !it->is_number())
            return fail(std::string("학생의 ") + subjects.at(key) + " 숫자로 입력해야 합니다");
    }
    return j;
}

// The numbers and names a teacher can mean: a number in the class from 1 to 99 (a 20-digit number must
// not turn into 0 and be reported saved) and a name that fits the roster's name column.
Status checkNumberAndName(const LocalStudent& s) {
    // Conversion failures arrive here as 0, because lenientInt gives 0 for numbers beyond int, and
    // 0 lies below the minimum of 1.
    if (s.number < kMinStudentNumber || s.number > kMaxStudentNumber)
        return fail("번호는 " + std::to_string(kMinStudentNumber) + "부터 " + std::to_string(kMaxStudentNumber) +
                    "까지의 숫자로 입력해 주세요");
    if (text::codePointCount(s.name) > kMaxStudentNameLength)
        return fail("이름은 " + std::to_string(kMaxStudentNameLength) + "자 이내로 입력해 주세요");
    return {};
}

// Where the student stands: the class given (an add), or the stored class of the student (an edit).
struct ClassOf {
    int grade = 0;
    int classNum = 0;
    // Chooses the query in refuseTakenNumber. When true, grade and classNum are not read and the
    // class comes from the student's own row.
    bool stored = false;
};

// Refuses `number` when another student of the class has it, naming that student.
Status refuseTakenNumber(Connection& c, const std::string& selfId, ClassOf place, int number) {
    // An add compares with the class it names, an edit joins the stored row to its classmates.
    // Both leave out the student's own id, so saving number 7 again for the student who has it is
    // accepted. The caller runs this inside the transaction that writes, otherwise the number
    // could be taken between check and write.
    const auto holder = !place.stored
        ? c.scalar<std::string>("SELECT name FROM local_students WHERE grade = ? AND class_num = ? "
                                "AND student_number = ? AND id != ? LIMIT 1",
                                place.grade, place.classNum, number, selfId)
        : c.scalar<std::string>("SELECT other.name FROM local_students AS me JOIN local_students AS other "
                                "ON other.grade = me.grade AND other.class_num = me.class_num "
                                "AND other.student_number = ? AND other.id != me.id WHERE me.id = ? LIMIT 1",
                                number, selfId);
    // Two layers are unpacked: the outer result says whether the query ran, the inner optional
    // whether it found a row. No row means the number is free.
    if (!holder) return fail(holder.error().message);
    if (!holder->has_value()) return {};
    return fail("같은 반에 이미 " + std::to_string(number) + "번 " + **holder + " 학생이 있습니다");
}

Result<std::vector<LocalStudent>> parseServerList(std::string_view listJson) {
    const Json j = readJsonOrDiscarded(listJson);
    if (!j.is_array()) return fail("서버 학생 명단을 읽을 수 없습니다 (JSON 형식 오류)");
    std::vector<LocalStudent> rows;
    rows.reserve(j.size());
    for (const Json& row : j) {
        // One entry that is not an object fails the whole list, so a replace or merge never works
        // from part of an answer.
        if (!row.is_object()) return fail("서버 학생 명단을 읽을 수 없습니다 (JSON 형식 오류)");
        rows.push_back(row.get<LocalStudent>());
    }
    return rows;
}

struct SealedPhones {
    std::string phone;
    std::string phone2;
};

// Callers seal before they open a transaction, so an encryption failure returns while the roster
// is still untouched. Blanks around the numbers are removed first.
Result<SealedPhones> sealPhones(const LocalStudent& s) {
    SealedPhones sealed;
    sealed.phone = MV_TRY(securecrypto::Encrypt(text::trimSpace(s.parent_phone)));
    sealed.phone2 = MV_TRY(securecrypto::Encrypt(text::trimSpace(s.parent_phone2)));
    return sealed;
}

// Server rows replace the local_ students that stand at their grade, class and number. Ids are tested
// by their first six characters: with LIKE 'local_%' the "_" would match any character. One statement
// for the whole list keeps this to a single pass over the roster however long the list is.
void dropLocalTwins(Connection& c, const std::vector<LocalStudent>& rows) {
    // Each place becomes a small array, so grade 3, class 2, number 7 is [3,2,7] and matches a
    // local_ row at exactly that place. Rows with a zero or negative part are left out, since 0 is
    // also what an unreadable number turns into and would match unrelated students.
    Json places = Json::array();
    for (const LocalStudent& row : rows)
        if (row.grade > 0 && row.class_num > 0 && row.number > 0)
            places.push_back(Json::array({row.grade, row.class_num, row.number}));
    if (places.empty()) return;
    if (auto dropped = c.run("DELETE FROM local_students WHERE substr(id, 1, 6) = 'local_' AND EXISTS ("
                             "SELECT 1 FROM json_each(?) AS p WHERE json_extract(p.value, '$[0]') = grade "
                             "AND json_extract(p.value, '$[1]') = class_num "
                             "AND json_extract(p.value, '$[2]') = student_number)",
                             dumpJson(places));
        !dropped)
        logLine("[Roster] removing local twins of server students failed: {}", dropped.error().message);
}

// The records that go with removed students (attendance, counselling, opinions, evaluations). Their
// failures never block the removal itself.
void dropStudentRecords(Connection& c, std::string_view studentIdsQuery, const auto&... args) {
    // `studentIdsQuery` must yield a single column of ids and hold exactly as many placeholders as
    // `args` has values, because the same values are bound again for every table. When it reads
    // local_students, call this before those students are deleted, or it finds no ids.
    static constexpr const char* kTables[] = {"local_attendance", "local_counseling", "local_opinions",
                                              "local_curriculum"};
    for (const char* table : kTables) {
        // The table names are this file's constants; the ids stay bound parameters.
        const std::string sql = std::string("DELETE FROM ") + table + " WHERE student_id IN (" +
                                std::string(studentIdsQuery) + ")";
        if (auto dropped = c.run(sql, args...); !dropped)
            logLine("[Roster] removing the students' {} rows failed: {}", table, dropped.error().message);
    }
}

// Guards replicaTasksRunning, which counts refresh threads that have been started and not yet
// finished.
std::mutex replicaTasksMu;
std::condition_variable replicaTasksDone;
int replicaTasksRunning = 0;

void refreshReplicaInBackground(App& app) {
    {
        std::lock_guard lock(replicaTasksMu);
        // Counted before the thread starts, so a wait that begins right after this function
        // returns already sees the refresh even if its thread has not run yet.
        ++replicaTasksRunning;
    }
    // The thread is detached and holds `app` by reference, so the App must outlive it;
    // waitForRosterReplicaRefreshes is how a caller makes sure that no refresh is still using it.
    std::thread([&app] {
        ReplicateToBackup(app);
        // The lock is taken only after the replication, so other refreshes can start and be
        // counted while the copy runs.
        std::lock_guard lock(replicaTasksMu);
        --replicaTasksRunning;
        replicaTasksDone.notify_all();
    }).detach();
}

}  // namespace

void from_json(const Json& j, LocalStudent& s) {
    s.id = lenientText(j, "id");
    s.number = lenientIntMember(j, "number");
    s.name = lenientText(j, "name");
    s.grade = lenientIntMember(j, "grade");
    s.class_num = lenientIntMember(j, "class_num");
    s.gender = lenientText(j, "gender");
    s.parent_phone = lenientText(j, "parent_phone");
    s.parent_phone2 = lenientText(j, "parent_phone2");
    s.parent_consent_code = lenientText(j, "parent_consent_code");
    const auto active = j.find("is_active");
    // A missing or non-boolean member sets false, overriding the struct's default of true.
    // Students sent without is_active are therefore stored as inactive.
    s.is_active = active != j.end() && active->is_boolean() && active->get<bool>();
}

void to_json(Json& j, const BackupResult& r) { j = Json{{"batch_id", r.batch_id}, {"count", r.count}}; }

void to_json(Json& j, const LocalStudentBackupBatch& b) {
    j = Json{{"batch_id", b.batch_id},
             {"reason", b.reason},
             {"backed_up_at", b.backed_up_at},
             {"student_count", b.student_count},
             {"classes", b.classes}};
}

std::vector<LocalStudent> readLocalStudents(App& app, int grade, int classNum) {
    std::vector<LocalStudent> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    // COALESCE gives the nullable columns a value: missing texts read as "" and a missing active
    // flag as 1. The column order has to match the indexes 0 to 9 read in the loop below.
    constexpr const char* columns =
        "SELECT id, student_number, name, grade, class_num, COALESCE(gender, ''), COALESCE(parent_phone, ''), "
        "COALESCE(parent_phone2, ''), COALESCE(parent_consent_code, ''), COALESCE(is_active, 1) FROM local_students ";
    // Only class 0 widens the selection. Grade 0 with class 2 falls through to the last query and
    // looks for exactly that pair.
    Result<Statement> statement = grade == 0 && classNum == 0
        ? db->prepare(std::string(columns) + "ORDER BY grade, class_num, student_number")
        : classNum == 0 ? db->prepare(std::string(columns) + "WHERE grade = ? ORDER BY class_num, student_number", grade)
                        : db->prepare(std::string(columns) + "WHERE grade = ? AND class_num = ? ORDER BY student_number",
                                      grade, classNum);
    if (!statement) return out;
    for (;;) {
        auto row = statement->step();
        if (!row || !*row) break;
        LocalStudent s;
        s.id = statement->text(0);
        s.number = static_cast<int>(statement->int64(1));
        s.name = statement->text(2);
        s.grade = static_cast<int>(statement->int64(3));
        s.class_num = static_cast<int>(statement->int64(4));
        s.gender = statement->text(5);
        s.parent_phone = decryptTrimmed(statement->text(6));
        s.parent_phone2 = decryptTrimmed(statement->text(7));
        s.parent_consent_code = decryptTrimmed(statement->text(8));
        s.is_active = statement->int64(9) != 0;
        out.push_back(std::move(s));
    }
    return out;
}

std::string GetLocalStudents(App& app, int grade, int classNum) {
    const auto students = readLocalStudents(app, grade, classNum);
    if (students.empty()) return "[]";
    return nlohmann::json(students).dump();
}

std::vector<std::string> getStudentNames(App& app) {
    std::vector<std::string> names;
    Database* db = app.store();
    if (db == nullptr) return names;
    // When this query cannot be prepared, the next one collects the names without looking at the
    // active flag, so masking still has names to work with.
    auto statement = db->prepare("SELECT DISTINCT name FROM local_students WHERE name != '' AND is_active = 1");
    if (!statement) statement = db->prepare("SELECT DISTINCT name FROM local_students WHERE name != ''");
    if (!statement) return names;
    for (;;) {
        auto row = statement->step();
        if (!row || !*row) break;
        // DISTINCT compares the stored texts and trimming comes afterwards, so two names that
        // differ only in outer blanks both end up in the list in the same form.
        std::string name(text::trimSpace(statement->text(0)));
        if (text::codePointCount(name) >= 2) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace mv

namespace mv {

std::int64_t CountLocalStudents(App& app) {
    Database* db = app.store();
    if (db == nullptr) return 0;
    const auto count = db->scalar<std::int64_t>("SELECT COUNT(*) FROM local_students");
    // A failed query and an empty result are both reported as 0, so 0 does not prove that the
    // roster is empty.
    return count && *count ? **count : 0;
}

Result<std::string> makeParentConsentCode() {
    std::string code;
    unsigned char random[16];
    // One draw of 16 bytes is usually enough for 6 digits, but when too many bytes are rejected
    // the loop draws again and keeps the digits it already has. A byte of 137 adds '7', while 252
    // is skipped.
    while (code.size() < 6) {
        if (RAND_bytes(random, sizeof(random)) != 1) return fail("보호자 동의 코드를 만들지 못했습니다");
        for (const unsigned char b : random) {
            // 250 is the largest multiple of 10 a byte reaches: the bytes above it would favour 0 to 5.
            if (b < 250 && code.size() < 6) code += static_cast<char>('0' + b % 10);
        }
    }
    return code;
}

std::string newLocalStudentId() { return std::string(kLocalPrefix) + std::to_string(uniqueMillis()); }

Status InsertLocalStudent(App& app, std::string_view studentJson) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitialized);
    const Json j = MV_TRY(parseStudentObject(studentJson, {"number", "grade", "class_num"}));
    LocalStudent s = j.get<LocalStudent>();
    MV_TRY_STATUS(checkNumberAndName(s));
    // The interface names its students itself; a caller that leaves the id out gets one of the same form.
    if (text::trimSpace(s.id).empty()) s.id = newLocalStudentId();
    // A code made only of blanks counts as missing. `consent` rather than the struct member is
    // used from here on, so the store and the queued call carry the same code even when it was
    // generated.
    std::string consent(text::trimSpace(s.parent_consent_code));
    if (consent.empty()) consent = MV_TRY(makeParentConsentCode());

    const SealedPhones phones = MV_TRY(sealPhones(s));
    const std::string sealedConsent = MV_TRY(securecrypto::Encrypt(consent));
    // The check and the write share one transaction, so two adds of one number cannot both pass it.
    MV_TRY_STATUS(db->withTransaction([&](Connection& c) -> Status {
        MV_TRY_STATUS(refuseTakenNumber(c, s.id, {s.grade, s.class_num, false}, s.number));
        MV_TRY_STATUS(c.run("INSERT INTO local_students (id, student_number, name, grade, class_num, gender, "
                            "parent_phone, parent_phone2, parent_consent_code, is_active) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            s.id, s.number, s.name, s.grade, s.class_num, s.gender, phones.phone, phones.phone2,
                            sealedConsent, s.is_active ? 1 : 0));
        return {};
    }));

    // Reached only after the transaction succeeded, so a refused add leaves neither a log entry
    // nor a queued call.
    logActivity(app, "student.create", "student", s.id,
                std::to_string(s.grade) + "학년 " + std::to_string(s.class_num) + "반 " +
                    std::to_string(s.number) + "번 " + s.name);
    // The body carries no id: the local_ id stays on this computer, and the student is described
    // by place, name and contact data.
    queueBestEffort(app, "POST", "/api/core/users/add-student",
                    dumpJson(Json{{"grade", s.grade},
                                  {"class_num", s.class_num},
                                  {"number", s.number},
                                  {"name", s.name},
                                  {"gender", s.gender},
                                  {"parent_phone", s.parent_phone},
                                  {"parent_phone2", s.parent_phone2},
                                  {"parent_consent_code", consent}}));
    return {};
}

// The JSON is taken as the full new state of the editable fields: a phone or gender left out is
// read as "" and overwrites the stored one.
Status UpdateLocalStudent(App& app, std::string_view studentJson) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitialized);
    const Json j = MV_TRY(parseStudentObject(studentJson, {"number"}));
    const LocalStudent s = j.get<LocalStudent>();
    MV_TRY_STATUS(checkNumberAndName(s));

    const SealedPhones phones = MV_TRY(sealPhones(s));
    // Unlike the add, an empty consent code is kept empty here and no new one is generated.
    const std::string sealedConsent = MV_TRY(securecrypto::Encrypt(text::trimSpace(s.parent_consent_code)));
    MV_TRY_STATUS(db->withTransaction([&](Connection& c) -> Status {
        // Grade and class never change here: the classmates are those of the stored student.
        MV_TRY_STATUS(refuseTakenNumber(c, s.id, {0, 0, true}, s.number));
        MV_TRY_STATUS(c.run("UPDATE local_students SET student_number = ?, name = ?, gender = ?, parent_phone = ?, "
                            "parent_phone2 = ?, parent_consent_code = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                            s.number, s.name, s.gender, phones.phone, phones.phone2, sealedConsent, s.id));
        return {};
    }));

    logActivity(app, "student.update", "student", s.id, std::to_string(s.number) + "번 " + s.name);
    // The add call never sent the local_ id, so a call addressed by it would name no student the
    // server knows. Other ids are escaped, so that a slash or question mark in one cannot change
    // the path.
    if (!isLocalId(s.id)) {
        queueBestEffort(app, "PUT", "/api/core/users/" + http::escapePathSegment(s.id),
                        dumpJson(Json{{"number", s.number},
                                      {"name", s.name},
                                      {"gender", s.gender},
                                      {"parent_phone", s.parent_phone},
                                      {"parent_phone2", s.parent_phone2},
                                      {"parent_consent_code", s.parent_consent_code}}));
    }
    return {};
}

// An empty list or an absent store counts as success, since there is nothing to remove.
Status DeleteLocalStudentBatch(App& app, const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    Database* db = app.store();
    if (db == nullptr) return {};
    // The ids travel as one bound JSON array, however many there are.
    const std::string idList = dumpJson(Json(ids));
    MV_TRY_STATUS(db->withTransaction([&](Connection& c) -> Status {
        dropStudentRecords(c, "SELECT value FROM json_each(?)", idList);
        MV_TRY_STATUS(
            c.run("DELETE FROM local_students WHERE id IN (SELECT value FROM json_each(?))", idList));
        return {};
    }));

    logActivity(app, "student.delete", "student", "", std::to_string(ids.size()) + "명 삭제");
    std::vector<std::string> serverIds;
    // Local ids are filtered out because the server never received them. A batch of local students
    // only therefore queues nothing.
    std::copy_if(ids.begin(), ids.end(), std::back_inserter(serverIds),
                 [](const std::string& id) { return !isLocalId(id); });
    if (!serverIds.empty())
        queueBestEffort(app, "POST", "/api/core/users/delete-students-batch",
                        dumpJson(Json{{"ids", serverIds}}));
    return {};
}

// Matches grade and class exactly; 0 and 0 do not stand for the whole roster here, as they do in
// readLocalStudents.
Status ClearLocalClass(App& app, int grade, int classNum) {
    Database* db = app.store();
    if (db == nullptr) return {};
    MV_TRY_STATUS(db->withTransaction([&](Connection& c) -> Status {
        // Has to come before the class is deleted: the ids of the records to remove are looked up
        // in local_students, which would no longer hold them.
        dropStudentRecords(c, "SELECT id FROM local_students WHERE grade = ? AND class_num = ?", grade,
                           classNum);
        MV_TRY_STATUS(c.run("DELETE FROM local_students WHERE grade = ? AND class_num = ?", grade, classNum));
        return {};
    }));
    queueBestEffort(app, "DELETE",
                    "/api/core/users/students-by-class?grade=" + std::to_string(grade) +
                        "&class_num=" + std::to_string(classNum),
                    "");
    return {};
}

Status SyncLocalStudentsConfig(App& app, int grade, int classNum, std::string_view serverListJson) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitializedKo);
    // Queued changes are not yet in the server's list, so replacing now would undo them locally.
    // Other queued calls, such as those outside the roster paths, do not block. GetQueueLength
    // also gives 0 on an error, and the replace then goes ahead.
    if (const std::int64_t pending = GetQueueLength(app); pending > 0)
        return fail(
            "동기화 대기 중인 오프라인 학생 변경사항(" + std::to_string(pending) +
            "건)이 존재합니다. 온라인 상태에서 변경사항이 서버에 자동 전송될 때까지 잠시만 기다려주세요.");
    const std::vector<LocalStudent> rows = MV_TRY(parseServerList(serverListJson));
    // An empty answer is far more likely a server hiccup than a class that lost every student.
    if (rows.empty()) return {};

    // Taken after the list has been parsed and found non-empty, so an unusable answer leaves no
    // snapshot behind, and before the transaction, so it shows the class as it was. A failed
    // snapshot is logged and does not stop the replace.
    if (auto snapshot = backupLocalClass(app, grade, classNum, "sync_overwrite"); !snapshot)
        logLine("[Roster] snapshot before the server replace failed: {}", snapshot.error().message);

    std::vector<SealedPhones> phones;
    phones.reserve(rows.size());
    // phones[i] belongs to rows[i]; the insert loop relies on both lists having the same order and
    // length.
    for (const LocalStudent& row : rows) phones.push_back(MV_TRY(sealPhones(row)));

    MV_TRY_STATUS(db->withTransaction([&](Connection& c) -> Status {
        dropLocalTwins(c, rows);
        // Clears only the server's students of the requested class. Local students survive this
        // step, and those whose place a server row takes were already removed by dropLocalTwins. A
        // failure from here on ends the transaction with that error.
        MV_TRY_STATUS(c.run("DELETE FROM local_students WHERE grade = ? AND class_num = ? "
                            "AND substr(id, 1, 6) != 'local_'",
                            grade, classNum));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The inserted grade and class are those of the row itself, not the ones the function
            // was called with.
            const LocalStudent& row = rows[i];
            MV_TRY_STATUS(
                c.run("INSERT INTO local_students (id, student_number, name, grade, class_num, gender, "
                      "parent_phone, parent_phone2, is_active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                      row.id, row.number, row.name, row.grade, row.class_num, row.gender, phones[i].phone,
                      phones[i].phone2, row.is_active ? 1 : 0));
        }
        return {};
    }));
    // Runs in the background so that the caller does not wait for the copy, and only after the
    // transaction, so the replica picks up the new roster.
    refreshReplicaInBackground(app);
    return {};
}

// Grade and class are accepted but not used: the place of each student comes from its row.
// Students missing from the list stay, since nothing but local twins is deleted.
Status MergeLocalStudentsConfig(App& app, int, int, std::string_view serverListJson) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitializedKo);
    // Queued changes would be undone by the server's older list; the next refresh after the replay merges.
    if (const std::int64_t pending = GetQueueLength(app); pending > 0) {
        // Skipping is reported as success, unlike in SyncLocalStudentsConfig, where the same
        // situation returns an error to the caller.
        logLine("[Roster] server merge skipped: {} roster changes are still queued", pending);
        return {};
    }
    const std::vector<LocalStudent> rows = MV_TRY(parseServerList(serverListJson));
    if (rows.empty()) return {};

    std::vector<SealedPhones> phones;
    phones.reserve(rows.size());
    for (const LocalStudent& row : rows) phones.push_back(MV_TRY(sealPhones(row)));

    MV_TRY_STATUS(db->withTransaction([&](Connection& c) -> Status {
        dropLocalTwins(c, rows);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const LocalStudent& row = rows[i];
            // An id that is already stored is updated in place. parent_consent_code appears in
            // neither column list, which is what keeps an existing student's code.
            MV_TRY_STATUS(
                c.run("INSERT INTO local_students (id, student_number, name, grade, class_num, gender, "
                      "parent_phone, "
                      "parent_phone2, is_active) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT(id) DO UPDATE SET student_number = excluded.student_number, name = "
                      "excluded.name, "
                      "grade = excluded.grade, class_num = excluded.class_num, gender = excluded.gender, "
                      "parent_phone = excluded.parent_phone, parent_phone2 = excluded.parent_phone2, "
                      "is_active = excluded.is_active, updated_at = CURRENT_TIMESTAMP",
                      row.id, row.number, row.name, row.grade, row.class_num, row.gender, phones[i].phone,
                      phones[i].phone2, row.is_active ? 1 : 0));
        }
        return {};
    }));
    refreshReplicaInBackground(app);
    return {};
}

void waitForRosterReplicaRefreshes() {
    std::unique_lock lock(replicaTasksMu);
    // Returns at once when no refresh is running, and the predicate also covers spurious wake-ups.
    // A refresh started during the wait is waited for as well.
    replicaTasksDone.wait(lock, [] { return replicaTasksRunning == 0; });
}

// --- snapshots ------------------------------------------------------------------------------------

namespace {

// The placeholders are, in order, batch id, reason and time. The text ends in a space so that a
// WHERE clause can be appended, whose values are then bound after these three. Phones are copied
// still encrypted, and the consent code is not part of a snapshot.
constexpr const char* kSnapshotInsert =
    "INSERT INTO local_students_backup (id, batch_id, reason, student_number, name, grade, class_num, "
    "gender, "
    "parent_phone, parent_phone2, is_active, backed_up_at) "
    "SELECT id, ?, ?, student_number, name, grade, class_num, gender, parent_phone, parent_phone2, "
    "COALESCE(is_active, 1), ? FROM local_students ";

std::string reasonOrManual(std::string_view reason) {
    // Blanks are only used to decide whether a reason was given; a reason that has text is stored
    // untrimmed.
    return text::trimSpace(reason).empty() ? std::string("manual") : std::string(reason);
}

}  // namespace

Result<std::string> backupLocalClass(App& app, int grade, int classNum, std::string_view reason) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitializedKo);
    // For grade 3 and class 2 this gives "backup_", the milliseconds, then "_3_2". The
    // milliseconds keep two snapshots of one class apart.
    const std::string batch = "backup_" + std::to_string(uniqueMillis()) + "_" + std::to_string(grade) + "_" +
                              std::to_string(classNum);
    const std::int64_t copied =
        MV_TRY(db->run(std::string(kSnapshotInsert) + "WHERE grade = ? AND class_num = ?", batch,
                       reasonOrManual(reason), nowRfc3339Local(), grade, classNum));
    // A class without students inserts no rows, so no batch exists under this id and "" is
    // returned instead of a name that leads nowhere.
    return copied > 0 ? batch : std::string();
}

Result<BackupResult> BackupAllLocalStudents(App& app, std::string_view reason) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitializedKo);
    // The batch id is returned even for an empty roster, with count 0; in that case the batch does
    // not appear in the list of snapshots.
    BackupResult result{"backup_" + std::to_string(uniqueMillis()) + "_all", 0};
    result.count =
        MV_TRY(db->run(kSnapshotInsert, result.batch_id, reasonOrManual(reason), nowRfc3339Local()));
    return result;
}

std::vector<LocalStudentBackupBatch> GetLocalStudentBackupBatches(App& app) {
    std::vector<LocalStudentBackupBatch> batches;
    Database* db = app.store();
    if (db == nullptr) return batches;
    // There is no table of batches: each one is put together from its rows. All rows of a batch
    // were written with the same reason and time, so MAX only picks that shared value, and the
    // count is the number of students.
    auto rows =
        db->prepare("SELECT batch_id, MAX(reason), MAX(backed_up_at), COUNT(*) FROM local_students_backup "
                    "GROUP BY batch_id ORDER BY MAX(backed_up_at) DESC, batch_id DESC");
    if (!rows) return batches;
    for (;;) {
        const auto more = rows->step();
        // A read error throws away what was collected so far, so the caller never shows a partial
        // list as if it were complete.
        if (!more) return {};
        if (!*more) break;
        batches.push_back({rows->text(0), rows->text(1), rows->text(2), rows->int64(3), {}});
    }

    auto classes = db->prepare("SELECT DISTINCT batch_id, grade, class_num FROM local_students_backup "
                               "ORDER BY batch_id, grade, class_num");
    if (!classes) return {};
    std::map<std::string, std::string> byBatch;
    for (;;) {
        const auto more = classes->step();
        if (!more) return {};
        if (!*more) break;
        // The query order brings the classes of a batch sorted by grade and class, so appending is
        // enough: classes 1 and 2 of grade 3 become "3-1,3-2".
        std::string& list = byBatch[classes->text(0)];
        if (!list.empty()) list += ",";
        list += std::to_string(classes->int64(1)) + "-" + std::to_string(classes->int64(2));
    }
    // operator[] yields "" for a batch the second query did not return, so the lookup needs no
    // separate check.
    for (LocalStudentBackupBatch& batch : batches) batch.classes = byBatch[batch.batch_id];
    return batches;
}

Result<std::int64_t> RestoreLocalStudentsBackup(App& app, std::string_view batchId) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitializedKo);
    // OR IGNORE leaves a student whose id is already in the roster as it is, so restoring the same
    // batch twice adds nothing the second time. The phones go back in their stored encrypted form
    // and need no decryption. An unknown batch id gives 0, not an error.
    return db->run(
        "INSERT OR IGNORE INTO local_students (id, student_number, name, grade, class_num, gender, "
        "parent_phone, parent_phone2, is_active) "
        "SELECT id, student_number, name, grade, class_num, gender, parent_phone, parent_phone2, "
        "is_active FROM local_students_backup WHERE batch_id = ?",
        batchId);
}

// Removes only the snapshot's rows and leaves the roster alone. A batch id that matches nothing is
// a success too.
Status DeleteLocalStudentsBackup(App& app, std::string_view batchId) {
    Database* db = app.store();
    if (db == nullptr) return {};
    MV_TRY_STATUS(db->run("DELETE FROM local_students_backup WHERE batch_id = ?", batchId));
    return {};
}

}  // namespace mv
