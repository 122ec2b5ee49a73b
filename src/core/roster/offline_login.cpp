/*
 * Caches school logins in local_users, one row per login id, and answers later logins from that
 * cache. saveOfflineLogin stores a bcrypt hash of the password beside the encrypted result. Both
 * lookups go through matchCached, which reads the row, checks the password and rebuilds a
 * LoginResult from the decrypted JSON; verifyOfflineLogin then also changes the session in app.
 * Saving and looking up must derive the row key through hashDeterministic from identical text, or
 * the row is not found.
 */
#include "core/roster/offline_login.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "core/startup/app.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/json_fields.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/password.hpp"
#include "util/sqlite.hpp"

namespace mv {

using Json = nlohmann::json;

namespace {

constexpr const char *kNoStore = "오프라인 환경이며 로컬 DB를 사용할 수 없습니다.";
// An unknown login id, a failed read and a wrong password all end in this one text, so the answer
// does not reveal which it was.
constexpr const char *kMismatch = "오프라인 모드에서는 연결이 끊어지기 전 성공했던 계정으로만 로그인할 수 "
                                  "있습니다 (아이디/비밀번호 불일치)";

// The type test comes before get, which would throw on another type: a stored "true" or 1 reads as
// false.
bool flagMember(const Json &j, const char *key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

struct CachedRow {
    std::string passwordHash;
    std::string sealedProfile;
    std::string schoolCode;
};

// The first query cannot be prepared while the school_code column is missing, and that failure is
// what leads to the second one.
std::optional<CachedRow> readRow(Database &db, const std::string &key) {
    if (auto statement =
            db.prepare("SELECT password, profile_json, COALESCE(school_code, '') FROM local_users "
                       "WHERE phone = ?",
                       key)) {
        const auto row = statement->step();
        if (row) {
            // A clean "no such row" ends the search, since the older query has the same WHERE;
            // only a failed step goes on to it.
            if (!*row)
                return std::nullopt;
            return CachedRow{statement->text(0), statement->text(1), statement->text(2)};
        }
    }
    // A store from before the school-code column: the two original columns still answer.
    auto statement = db.prepare("SELECT password, profile_json FROM local_users WHERE phone = ?", key);
    if (!statement)
        return std::nullopt;
    const auto row = statement->step();
    if (!row || !*row)
        return std::nullopt;
    return CachedRow{statement->text(0), statement->text(1), {}};
}

// The cached result when the pair matches; nothing on a mismatch. `noStore` tells the two failures apart.
std::optional<LoginResult> matchCached(App &app, std::string_view loginId, std::string_view password,
                                       bool &noStore) {
    Database *db = app.store();
    // Set before any return, so callers can rely on it whenever the result is empty.
    noStore = db == nullptr;
    if (db == nullptr)
        return std::nullopt;
    const std::string key = hashDeterministic(loginId);
    const auto row = readRow(*db, key);
    // The password is checked before the profile is decrypted, so a mismatch never opens it.
    if (!row || !verifyOfflinePassword(row->passwordHash, password))
        return std::nullopt;

    // A bcrypt text such as "$2b$..." skips this block. A failed upgrade does not stop the login:
    // the old hash stays and the next match tries again.
    if (!row->passwordHash.starts_with("$2")) {
        // Rows of older versions hold an unsalted SHA-256; the first good match replaces it for good.
        if (auto upgraded = password::hashBcrypt(password)) {
            if (auto updated = db->run("UPDATE local_users SET password = ?, updated_at = CURRENT_TIMESTAMP "
                                       "WHERE phone = ?",
                                       *upgraded, key);
                !updated)
                logLine("[OfflineLogin] password hash upgrade failed: {}", updated.error().message);
        }
    }

    LoginResult result;
    const Json stored = readJsonOrDiscarded(securecrypto::Decrypt(row->sealedProfile));
    // A profile that is not a JSON object leaves the defaults, with success false.
    if (stored.is_object())
        result = stored.get<LoginResult>();
    // Must follow the conversion above, because from_json overwrites the flag with the stored one.
    result.is_offline = true;
    // The row's code wins over the one in the profile; an empty one leaves the profile's code
    // standing.
    if (!row->schoolCode.empty())
        result.school_code = row->schoolCode;
    return result;
}

} // namespace

void to_json(Json &j, const LoginResult &r) {
    j = Json{{"success", r.success},
             {"token", r.token},
             {"refresh_token", r.refresh_token},
             {"user_id", r.user_id},
             {"user_name", r.user_name},
             {"user_role", r.user_role},
             {"school_name", r.school_name},
             {"department", r.department},
             {"task_name", r.task_name},
             {"position", r.position},
             {"class_phone", r.class_phone},
             {"grade", r.grade},
             {"class_num", r.class_num}};
    if (!r.school_code.empty())
        j["school_code"] = r.school_code;
    if (!r.error.empty())
        j["error"] = r.error;
    if (r.is_offline)
        j["is_offline"] = true;
    if (r.must_complete_profile)
        j["must_complete_profile"] = true;
}

// Assigns every member, so nothing that r held before survives, even where the JSON lacks the key.
void from_json(const Json &j, LoginResult &r) {
    r.success = flagMember(j, "success");
    r.token = textMember(j, "token");
    r.refresh_token = textMember(j, "refresh_token");
    r.user_id = textMember(j, "user_id");
    r.user_name = textMember(j, "user_name");
    r.user_role = textMember(j, "user_role");
    r.school_name = textMember(j, "school_name");
    r.department = textMember(j, "department");
    r.task_name = textMember(j, "task_name");
    r.position = textMember(j, "position");
    r.class_phone = textMember(j, "class_phone");
    r.grade = wholeMember(j, "grade");
    r.class_num = wholeMember(j, "class_num");
    r.school_code = textMember(j, "school_code");
    r.error = textMember(j, "error");
    r.is_offline = flagMember(j, "is_offline");
    r.must_complete_profile = flagMember(j, "must_complete_profile");
}

// Unsalted on purpose of lookup: equal ids must give equal keys for "WHERE phone = ?". Another
// hash here would orphan the rows already stored.
std::string hashDeterministic(std::string_view text) { return password::sha256Hex(text); }

bool verifyOfflinePassword(std::string_view storedHash, std::string_view password) {
    return password::verify(storedHash, password);
}

void saveOfflineLogin(App &app, std::string_view loginId, std::string_view password,
                      std::string_view resultJson) {
    Database *db = app.store();
    if (db == nullptr)
        return;
    const auto hash = password::hashBcrypt(password);
    const auto sealed = securecrypto::Encrypt(resultJson);
    // Both values are ready before the table is touched, so a failed hash or encryption leaves an
    // earlier row intact.
    if (!hash || !sealed)
        return;
    // Stores copied from older versions may still lack the column; adding it twice fails harmlessly.
    (void)db->exec("ALTER TABLE local_users ADD COLUMN school_code TEXT DEFAULT ''");
    // Taken from the session, not from resultJson, so the session's school code must be set before
    // this call.
    const std::string schoolCode = app.state().schoolCode;
    // A repeated login id overwrites its row, so after a password change the next save makes the
    // new password the one that matches.
    if (auto saved = db->run(
            "INSERT INTO local_users (phone, password, profile_json, school_code) VALUES (?, ?, ?, ?) "
            "ON CONFLICT(phone) DO UPDATE SET password = excluded.password, "
            "profile_json = excluded.profile_json, school_code = excluded.school_code, "
            "updated_at = CURRENT_TIMESTAMP",
            hashDeterministic(loginId), *hash, *sealed, schoolCode);
        !saved)
        logLine("[OfflineLogin] could not cache the login: {}", saved.error().message);
}

LoginResult lookupOfflineLogin(App &app, std::string_view loginId, std::string_view password) {
    bool noStore = false;
    if (auto result = matchCached(app, loginId, password, noStore))
        return *result;
    return LoginResult{.error = noStore ? kNoStore : kMismatch};
}

LoginResult verifyOfflineLogin(App &app, std::string_view loginId, std::string_view password) {
    bool noStore = false;
    auto result = matchCached(app, loginId, password, noStore);
    if (!result)
        return LoginResult{.error = noStore ? kNoStore : kMismatch};
    // Reached only on a match; a failed attempt leaves the session's token and school code alone.
    app.setAuthToken(result->token);
    // Without a cached code the session keeps the one it has.
    if (!result->school_code.empty())
        app.setSchoolCode(result->school_code);
    return *result;
}

} // namespace mv
