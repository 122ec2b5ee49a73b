/*
 * Keeps the application's settings as key and value rows in `app_settings` and derives the mode,
 * the lock time and the school code from them. The personal profile and session are rows too, but
 * their JSON is encrypted on the way in and decrypted on the way out. Reads are forgiving: without
 * a store, a row or readable content they yield empty or default values, while writes report a
 * `Status`. The mode is also held in the application state, which is filled from the table on
 * first use. The row `last_account_email` outlives a sign-out, so a sign-in can tell whether the
 * local data belongs to another account.
 */
#include "core/store/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "core/startup/app.hpp"
#include "core/services/endpoints.hpp"
#include "core/store/secure_db.hpp"
#include "platform/shell.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/json_fields.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/password.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;

namespace {

constexpr const char* kNotInitialized = "secure DB not initialized";
constexpr std::int64_t kDefaultLockMinutes = 20;

// Whole numbers as the page sends them: integers, or doubles whose fraction is cut off.
std::int64_t integerMember(const Json& j, const char* key) {
    // A missing key and a value of another type both give 0, which matches `to_json` leaving out a
    // grade or class of 0.
    const auto it = j.find(key);
    if (it == j.end()) return 0;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        // Converting a double outside the 64-bit range is undefined, so the bounds stay just
        // inside it (about 9.22e18). NaN fails both comparisons and ends as 0; 3.9 becomes 3 and
        // -3.9 becomes -3.
        if (d > -9.2e18 && d < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return 0;
}

// The replace handler swaps invalid UTF-8 for a replacement character. The library's default
// handler would throw on such a byte, and one bad character in a name would make the record
// impossible to save.
std::string dumpJson(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The setting decrypted and parsed; nothing when absent, not decryptable or not a JSON object.
std::optional<Json> readSealedJson(App& app, std::string_view key) {
    // An absent setting and one that cannot be read look the same to callers, which then go on
    // with a default record.
    const std::string stored = getAppSetting(app, key);
    if (stored.empty()) return std::nullopt;
    Json parsed = readJsonOrDiscarded(securecrypto::Decrypt(stored));
    if (!parsed.is_object()) return std::nullopt;
    return parsed;
}

// The store is checked before encrypting, so a closed store is reported as such and not hidden
// behind an encryption error.
Status storeSealedJson(App& app, std::string_view key, const Json& value) {
    if (app.store() == nullptr) return fail(kNotInitialized);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(dumpJson(value)));
    return setAppSetting(app, key, sealed);
}

// The profile as stored, password hash included.
PersonalProfile storedProfile(App& app) {
    const auto json = readSealedJson(app, "personal_profile");
    return json ? json->get<PersonalProfile>() : PersonalProfile{};
}

bool isBlank(std::string_view s) { return text::trimSpace(s).empty(); }

void applyMode(App& app, std::string mode, std::string apiBase) {
    app.setModeAndApiBase(std::move(mode), std::move(apiBase));
}

}  // namespace

// --- records --------------------------------------------------------------------------------------

void to_json(Json& j, const PersonalProfile& p) {
    j = Json::object();
    // Leaves empty texts out of the object, so the page and the stored record carry only members
    // that were filled in.
    const auto put = [&j](const char* key, const std::string& value) {
        if (!value.empty()) j[key] = value;
    };
    put("login_id", p.loginId);
    j["name"] = p.name;
    put("school_name", p.schoolName);
    put("school_code", p.schoolCode);
    put("school_address", p.schoolAddress);
    put("school_region", p.schoolRegion);
    put("email", p.email);
    put("phone", p.phone);
    put("department", p.department);
    put("task_name", p.taskName);
    put("position", p.position);
    if (p.grade != 0) j["grade"] = p.grade;
    if (p.classNum != 0) j["class_num"] = p.classNum;
    put("avatar_base64", p.avatarBase64);
    // Both password members take part in the conversion because the same functions serve the page
    // and the store. Callers must clear what may not travel: `SavePersonalProfile` empties the
    // password before storing, `GetPersonalProfile` empties both before returning.
    put("password", p.password);
    put("password_hash", p.passwordHash);
}

void from_json(const Json& j, PersonalProfile& p) {
    p.loginId = textMember(j, "login_id");
    p.name = textMember(j, "name");
    p.schoolName = textMember(j, "school_name");
    p.schoolCode = textMember(j, "school_code");
    p.schoolAddress = textMember(j, "school_address");
    p.schoolRegion = textMember(j, "school_region");
    p.email = textMember(j, "email");
    p.phone = textMember(j, "phone");
    p.department = textMember(j, "department");
    p.taskName = textMember(j, "task_name");
    p.position = textMember(j, "position");
    p.grade = integerMember(j, "grade");
    p.classNum = integerMember(j, "class_num");
    p.avatarBase64 = textMember(j, "avatar_base64");
    p.password = textMember(j, "password");
    p.passwordHash = textMember(j, "password_hash");
}

void to_json(Json& j, const PersonalSession& s) {
    j = Json::object();
    if (!s.token.empty()) j["token"] = s.token;
    if (!s.email.empty()) j["email"] = s.email;
    if (!s.name.empty()) j["name"] = s.name;
    j["cloud_ai_consent"] = s.cloudAiConsent;
}

void from_json(const Json& j, PersonalSession& s) {
    s.token = textMember(j, "token");
    s.email = textMember(j, "email");
    s.name = textMember(j, "name");
    const auto consent = j.find("cloud_ai_consent");
    // Consent needs a real JSON `true`. A missing member, the text "true" or the number 1 all
    // count as no consent.
    s.cloudAiConsent = consent != j.end() && consent->is_boolean() && consent->get<bool>();
}

// --- settings table -------------------------------------------------------------------------------

Status ensureSettingsTable(App& app) {
    Database* db = app.store();
    if (db == nullptr) return fail("local db not initialized");
    // The primary key on `key` is what the `ON CONFLICT(key)` clause in `setAppSetting` relies on;
    // without it SQLite rejects that statement.
    return db->exec("CREATE TABLE IF NOT EXISTS app_settings ("
                    "key TEXT PRIMARY KEY, "
                    "value TEXT NOT NULL, "
                    "updated_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
}

std::string getAppSetting(App& app, std::string_view key) {
    Database* db = app.store();
    if (db == nullptr) return {};
    const auto value = db->scalar<std::string>("SELECT value FROM app_settings WHERE key = ?", key);
    // Two layers are unwrapped: the query must have succeeded and must have produced a value. A
    // stored empty text therefore cannot be told from a missing row.
    return value && *value ? **value : std::string();
}

Status setAppSetting(App& app, std::string_view key, std::string_view value) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitialized);
    // The time stamp is set in both branches, because a column default applies only to inserts and
    // would leave an updated row with its old time.
    MV_TRY_STATUS(
        db->run("INSERT INTO app_settings (key, value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP) "
                "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = CURRENT_TIMESTAMP",
                key, value));
    return {};
}

// --- application mode -----------------------------------------------------------------------------

std::string personalModeApiBase(App& app) { return ResolvedSyncURL(app); }

// Any other stored value, or none, leaves the application state untouched. In personal mode the
// address is resolved here, so the first call may have to wait for the endpoint metadata.
void loadAppMode(App& app) {
    const std::string mode = getAppSetting(app, "app_mode");
    if (mode == "personal")
        applyMode(app, mode, personalModeApiBase(app));
    else if (mode == "school")
        applyMode(app, mode, App::defaultApiBase);
}

std::string GetAppMode(App& app) {
    // An empty mode means not loaded or not chosen. Until one is chosen, each call therefore reads
    // the table again.
    if (app.state().appMode.empty()) loadAppMode(app);
    return app.state().appMode;
}

Status SetAppMode(App& app, std::string_view mode) {
    const std::string wanted(text::trimSpace(mode));
    // Only surrounding blanks are forgiven: " school " is accepted, "School" is refused.
    if (wanted != "personal" && wanted != "school") return fail("invalid mode: " + wanted);
    // The row is written before the running state changes, so a failed write leaves the
    // application in its previous mode.
    MV_TRY_STATUS(setAppSetting(app, "app_mode", wanted));
    applyMode(app, wanted, wanted == "personal" ? personalModeApiBase(app) : std::string(App::defaultApiBase));
    return {};
}

Status ClearAppMode(App& app) {
    app.setAppMode("");
    if (Database* db = app.store())
        MV_TRY_STATUS(db->run("DELETE FROM app_settings WHERE key = ?", "app_mode"));
    return {};
}

bool IsPersonalMode(App& app) { return GetAppMode(app) == "personal"; }

// --- personal profile -----------------------------------------------------------------------------

PersonalProfile GetPersonalProfile(App& app) {
    // Both password members are stripped here, so code that needs the hash has to use
    // `storedProfile` instead.
    PersonalProfile profile = storedProfile(app);
    profile.password.clear();
    profile.passwordHash.clear();
    return profile;
}

// `SavePersonalProfile` refuses an empty name, so a name that is not blank marks a profile that
// was really saved.
bool HasPersonalProfile(App& app) { return !isBlank(storedProfile(app).name); }

Status SavePersonalProfile(App& app, PersonalProfile profile) {
    profile.loginId = text::normalizeId(profile.loginId);
    // Trimming comes before the name check, so a name made only of blanks is refused as well.
    // Department, task name and position are not in the list and stay as entered.
    for (std::string* member : {&profile.name, &profile.schoolName, &profile.schoolCode,
                                &profile.schoolAddress, &profile.schoolRegion, &profile.email, &profile.phone})
        *member = std::string(text::trimSpace(*member));
    if (profile.name.empty()) return fail("이름은 필수 입력 항목입니다");

    if (!isBlank(profile.password)) {
        profile.passwordHash = MV_TRY(password::hashBcrypt(profile.password));
    } else {
        // The page gets its profile without the hash, so saving an edited profile arrives without
        // one. Carrying over the stored hash, and the login id if none was given, keeps an edit
        // of, say, the phone number from removing the local login.
        const PersonalProfile stored = storedProfile(app);
        if (!isBlank(stored.passwordHash)) profile.passwordHash = stored.passwordHash;
        if (profile.loginId.empty()) profile.loginId = stored.loginId;
    }
    // Never stored, not even a password of blanks.
    profile.password.clear();
    return storeSealedJson(app, "personal_profile", profile);
}

bool VerifyPersonalLocalLogin(App& app, std::string_view loginId, std::string_view password) {
    const PersonalProfile stored = storedProfile(app);
    // A profile without a hash has no local login, so no password can match it.
    if (isBlank(stored.passwordHash)) return false;
    const std::string storedId = text::normalizeId(stored.loginId);
    // Both ids go through the same normalization before they are compared. A profile stored
    // without a login id is checked by its password alone.
    if (!storedId.empty() && storedId != text::normalizeId(loginId)) return false;
    return password::verify(stored.passwordHash, password);
}

Status ChangePersonalLocalPassword(App& app, std::string_view current, std::string_view next) {
    // Loads the complete record, hash included, because the whole profile is written back below
    // and any member missing here would be lost.
    PersonalProfile stored = storedProfile(app);
    if (isBlank(stored.passwordHash)) return fail("등록된 비밀번호가 없습니다");
    if (!password::verify(stored.passwordHash, current)) return fail("현재 비밀번호가 일치하지 않습니다");
    // Blanks at either end do not count toward the minimum, yet the hash below covers the new
    // password exactly as typed, just as verification takes it untrimmed.
    if (text::trimSpace(next).size() < 8) return fail("새 비밀번호는 8자 이상이어야 합니다");
    stored.passwordHash = MV_TRY(password::hashBcrypt(next));
    stored.password.clear();
    return storeSealedJson(app, "personal_profile", stored);
}

bool HasPersonalCredentials(App& app) { return !isBlank(storedProfile(app).passwordHash); }

// Profile and session go together, and a closed store counts as success. The row
// `last_account_email` stays, so the next sign-in is still compared with this account.
Status ClearPersonalProfile(App& app) {
    Database* db = app.store();
    if (db == nullptr) return {};
    MV_TRY_STATUS(
        db->run("DELETE FROM app_settings WHERE key IN (?, ?)", "personal_profile", "personal_session"));
    return {};
}

// --- personal session -----------------------------------------------------------------------------

PersonalSession GetPersonalSession(App& app) {
    const auto json = readSealedJson(app, "personal_session");
    return json ? json->get<PersonalSession>() : PersonalSession{};
}

Status SavePersonalSession(App& app, const PersonalSession& session) {
    // This is the sign-out path. It leaves `last_account_email` in place and returns success
    // whatever the delete reports.
    if (isBlank(session.token) && isBlank(session.email)) {
        if (Database* db = app.store())
            (void)db->run("DELETE FROM app_settings WHERE key = ?", "personal_session");
        return {};
    }
    const std::string email = text::normalizeId(session.email);
    if (!email.empty()) {
        const std::string last = text::normalizeId(getAppSetting(app, "last_account_email"));
        // A refresh of the stored session (same token) may bring the account's new e-mail: that is
        // the same account, whose data stays.
        const std::string storedToken = GetPersonalSession(app).token;
        // A blank token must not count as a match: two sessions without tokens would compare equal
        // and the previous account's data would stay.
        const bool sameSession = !isBlank(session.token) && storedToken == session.token;
        // With no earlier account on record nothing is wiped, so data entered before the first
        // sign-in is kept. The wipe has to run before the writes below, since it also clears the
        // personal settings and would take the new session with it.
        if (!last.empty() && last != email && !sameSession) {
            logLine("[DB] another personal account signed in; clearing the previous account's local data");
            (void)ClearAllLocalData(app);
        }
        (void)setAppSetting(app, "last_account_email", email);
    }
    return storeSealedJson(app, "personal_session", session);
}

void to_json(nlohmann::json& j, const AccountLocalData& d) {
    j = nlohmann::json{{"same_account", d.sameAccount}, {"students", d.students}, {"has_records", d.hasRecords}};
}

AccountLocalData CheckAccountLocalData(App& app, std::string_view email) {
    AccountLocalData data;
    const std::string last = text::normalizeId(getAppSetting(app, "last_account_email"));
    // With no account on record the answer is false, even for an empty `email`.
    data.sameAccount = !last.empty() && last == text::normalizeId(email);
    Database* db = app.store();
    if (db == nullptr) return data;
    // A failed query, for instance on a table that does not exist, counts as 0.
    const auto count = [db](std::string_view sql) -> std::int64_t {
        const auto value = db->scalar<std::int64_t>(sql);
        return value && *value ? **value : 0;
    };
    data.students = count("SELECT COUNT(*) FROM local_students WHERE is_active = 1");
    // The teacher's own records; reference data (curricula, the knowledge base's own documents) does
    // not make a computer someone's.
    for (const char* table : {"local_students", "local_attendance", "local_opinions", "local_opinion_histories",
                              "local_counseling", "local_todos", "local_subject_results"}) {
        // `EXISTS` stops at the first row and yields 1 or 0, which is cheaper than counting. A
        // roster with only inactive students gives `students` 0 but `hasRecords` true.
        if (count(std::string("SELECT EXISTS (SELECT 1 FROM ") + table + ")") != 0) {
            data.hasRecords = true;
            break;
        }
    }
    return data;
}

// --- idle lock, school ----------------------------------------------------------------------------

std::int64_t GetLockTimeout(App& app) {
    const std::string stored = getAppSetting(app, "lock_timeout");
    std::string_view rest = stored;
    // `std::from_chars` accepts neither leading white space nor a plus sign, so both are skipped
    // by hand. Text after the digits is ignored: " +15 min" gives 15.
    while (!rest.empty() && (rest.front() == ' ' || (rest.front() >= '\t' && rest.front() <= '\r')))
        rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    std::int64_t minutes = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), minutes);
    // Text without digits, a number too large for 64 bits, 0 and negative values all fall back to
    // 20 minutes.
    if (error != std::errc() || minutes <= 0) return kDefaultLockMinutes;
    return minutes;
}

Status SetLockTimeout(App& app, std::int64_t minutes) {
    if (minutes <= 0) minutes = kDefaultLockMinutes;
    MV_TRY_STATUS(setAppSetting(app, "lock_timeout", std::to_string(minutes)));
    // Sent only after the value was stored, and with the corrected number: a request for 0
    // announces 20.
    if (app.ctx != nullptr) app.ctx->emit("lock_timeout_changed", Json(minutes));
    return {};
}

std::string GetSchoolCode(App& app) {
    if (app.state().appMode.empty()) loadAppMode(app);
    // A copy, so the mode tested here and the school code returned at the end come from the same
    // moment.
    const AppState state = app.state();
    if (state.appMode == "personal") {
        const PersonalSession session = GetPersonalSession(app);
        if (!session.token.empty()) {
            // The token's first segment names the account. A token without segments is not shown in full
            // (it would travel on as a school code): a one-way digest of it serves as the name instead.
            const auto dot = session.token.find('.');
            // "u42.x.y" gives "u42". The digest is cut to 16 hex digits, which keeps the name
            // short and the same for the same token.
            const std::string account = dot == std::string::npos
                                            ? password::sha256Hex(session.token).substr(0, 16)
                                            : session.token.substr(0, dot);
            const std::string schoolCode = storedProfile(app).schoolCode;
            // With school code "S1" the account "u42" becomes "S1_u42", without one
            // "personal_user_u42". Personal mode without a token falls through to the school code
            // in the application state.
            if (!schoolCode.empty()) return schoolCode + "_" + account;
            return "personal_user_" + account;
        }
    }
    return state.schoolCode;
}

std::string GetSchoolName(App& app) {
    Database* db = app.store();
    if (db == nullptr) return {};
    const auto stored =
        db->scalar<std::string>("SELECT profile_json FROM local_users WHERE profile_json != '' LIMIT 1");
    // A failed query, no matching row and a NULL all end in an empty name, as does content that
    // does not decrypt to a JSON object below.
    if (!stored || !*stored) return {};
    const Json login = readJsonOrDiscarded(securecrypto::Decrypt(**stored));
    return login.is_object() ? textMember(login, "school_name") : std::string();
}

}  // namespace mv
