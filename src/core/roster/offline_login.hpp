// The offline login cache (`local_users`): lets a teacher who once signed in to the school server on this
// computer sign in again while that server cannot be reached, and holds the school account's login result.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv {

class App;

// The school account record: returned to the interface by login and sign-up, and kept (encrypted) as the
// offline login profile. As JSON `school_code` and `error` are left out when empty, `is_offline` and
// `must_complete_profile` when false; every other member is always present.
struct LoginResult {
    bool success = false;
    std::string token;
    std::string refresh_token;
    std::string user_id;
    std::string user_name;
    std::string user_role;
    std::string school_name;
    std::string department;
    std::string task_name;
    std::string position;
    std::string class_phone;
    int grade = 0;
    int class_num = 0;
    std::string school_code;
    std::string error;
    bool is_offline = false;
    bool must_complete_profile = false;
};
void to_json(nlohmann::json &j, const LoginResult &r);
// Lenient, as stored profiles come from older versions: texts only when they are JSON strings, whole
// numbers cut from JSON numbers, flags only when JSON booleans; anything else stays empty, 0 or false.
void from_json(const nlohmann::json &j, LoginResult &r);

// Lower-case hexadecimal SHA-256 of the UTF-8 bytes: the key under which a login id is cached, so the
// id itself is never stored.
std::string hashDeterministic(std::string_view text);

// Whether `password` matches a stored hash: bcrypt for hashes beginning "$2", else the SHA-256 hex texts
// that older versions stored; an empty hash never matches.
bool verifyOfflinePassword(std::string_view storedHash, std::string_view password);

// Caches the login result (JSON text) for `loginId` exactly as typed, with a bcrypt hash of the password
// and the current school code of `app`. Silent: a failure or a closed store leaves the cache as it was.
void saveOfflineLogin(App &app, std::string_view loginId, std::string_view password,
                      std::string_view resultJson);

// The cached result for the pair, without touching `app`: marked `is_offline`, its `school_code` taken
// from the row when the row has one. On a mismatch or without the store `success` is false with the
// teacher's message in `error`. Upgrades a matching old SHA-256 row to bcrypt.
LoginResult lookupOfflineLogin(App &app, std::string_view loginId, std::string_view password);

// lookupOfflineLogin, then on a match the session of `app` takes the cached token and school code.
LoginResult verifyOfflineLogin(App &app, std::string_view loginId, std::string_view password);

} // namespace mv
