// Settings table, application mode, personal profile and session, idle-lock timeout, and the school
// code and name derived from them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// The personal mode's local profile. As JSON every member but `name` is left out when empty or 0;
// `password` only travels in from the interface and is never stored.
struct PersonalProfile {
    std::string loginId;
    std::string name;
    std::string schoolName;
    std::string schoolCode;
    std::string schoolAddress;
    std::string schoolRegion;
    std::string email;
    std::string phone;  // given at sign-up; kept for account recovery
    std::string department;
    std::string taskName;
    std::string position;
    std::int64_t grade = 0;
    std::int64_t classNum = 0;
    std::string avatarBase64;
    std::string password;
    std::string passwordHash;
};
void to_json(nlohmann::json& j, const PersonalProfile& p);
void from_json(const nlohmann::json& j, PersonalProfile& p);

// The signed-in personal cloud account.
struct PersonalSession {
    std::string token;
    std::string email;
    std::string name;
    bool cloudAiConsent = false;
};
void to_json(nlohmann::json& j, const PersonalSession& s);
void from_json(const nlohmann::json& j, PersonalSession& s);

// --- settings table -------------------------------------------------------------------------------

// Creates `app_settings` when it is missing.
Status ensureSettingsTable(App& app);

// The stored value; "" when absent, unreadable or the store is not open.
std::string getAppSetting(App& app, std::string_view key);

// Inserts or replaces the value and stamps `updated_at`.
Status setAppSetting(App& app, std::string_view key, std::string_view value);

// --- application mode -----------------------------------------------------------------------------

// The sync service's base address that personal mode uses as `apiBase`: ResolvedSyncURL (FORCE_SYNC_URL,
// else the resolved sync address, which may fetch the endpoint metadata first).
std::string personalModeApiBase(App& app);

// Reads the stored mode into `app`; in personal mode also points `apiBase` at the sync service.
void loadAppMode(App& app);

std::string GetAppMode(App& app);
Status SetAppMode(App& app, std::string_view mode);
Status ClearAppMode(App& app);
bool IsPersonalMode(App& app);

// --- personal profile -----------------------------------------------------------------------------

PersonalProfile GetPersonalProfile(App& app);
bool HasPersonalProfile(App& app);
Status SavePersonalProfile(App& app, PersonalProfile profile);
bool VerifyPersonalLocalLogin(App& app, std::string_view loginId, std::string_view password);
Status ChangePersonalLocalPassword(App& app, std::string_view current, std::string_view next);
bool HasPersonalCredentials(App& app);
Status ClearPersonalProfile(App& app);

// --- personal session -----------------------------------------------------------------------------

PersonalSession GetPersonalSession(App& app);
// A session without token and e-mail signs out; one for another account than the last wipes the
// local data first.
Status SavePersonalSession(App& app, const PersonalSession& session);

// What a sign-up of `email` on this computer would find: whether it is the last account that signed in
// here (`last_account_email`), whose local data it keeps, and otherwise what a wipe for it would delete.
struct AccountLocalData {
    bool sameAccount = false;
    std::int64_t students = 0;  // active students on the roster
    bool hasRecords = false;    // students (active or not) or any of their records
};
void to_json(nlohmann::json& j, const AccountLocalData& d);

AccountLocalData CheckAccountLocalData(App& app, std::string_view email);

// --- idle lock, school --------------------------------------------------------------------------

std::int64_t GetLockTimeout(App& app);
Status SetLockTimeout(App& app, std::int64_t minutes);

std::string GetSchoolCode(App& app);
std::string GetSchoolName(App& app);

}  // namespace mv
