// The personal cloud account on the sync service: sign-up with e-mail verification, password reset,
// login, the account's profile and logout, plus the small JSON call helpers the other personal-base
// calls share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct PersonalSignupProfileRequest {
    std::string email, password, name, phone;
    std::string school_name, school_code, school_address, school_region, department, task_name;
    int grade = 0;
    int class_num = 0;
    bool privacy_consent = false;
};
void to_json(nlohmann::json& j, const PersonalSignupProfileRequest& r);
void from_json(const nlohmann::json& j, PersonalSignupProfileRequest& r);

struct PersonalAuthResult {
    bool success = false;
    std::string error, token, email, name;
    std::string school_name, school_code, school_address, school_region, department, task_name;
    int grade = 0;
    int class_num = 0;
    bool needs_verification = false;
    std::string message;
};
void to_json(nlohmann::json& j, const PersonalAuthResult& r);

struct PersonalMe {
    bool success = false;
    std::string error, email, name;
    std::string school_name, school_code, school_address, school_region, department, task_name;
    int grade = 0;
    int class_num = 0;
};
void to_json(nlohmann::json& j, const PersonalMe& r);

// Result of the simple operations of the personal cloud, sync and sharing calls.
struct PersonalSimpleResult {
    bool success = false;
    std::string error;
    std::string message;
    unsigned long long id = 0;
};
void to_json(nlohmann::json& j, const PersonalSimpleResult& r);

// A reply of the JSON helpers: status and body, or a transport failure.
struct JsonReply {
    long status = 0;
    std::string body;
};

// POST/GET with a 15 s limit; "Authorization: Bearer <token>" when the token is not empty.
Result<JsonReply> httpPostJSONSync(std::string_view url, const nlohmann::json& value, std::string_view token);
Result<JsonReply> httpGetJSONSync(std::string_view url, std::string_view token);

// The `error` text of an error body, else `fallback`, else a general message.
std::string parseErrorBody(std::string_view body, std::string_view fallback);

// Reads the auth body of verify and login. On failure the result carries its `error` and the second
// member the reason ("missing token" or the decoding error).
std::pair<PersonalAuthResult, std::optional<std::string>> parsePersonalAuthBody(std::string_view body);

// The base address of every "/api/personal/" path, computed anew on each call.
std::string personalSyncBaseURL(App& app);

PersonalAuthResult PersonalSignupWithProfile(App& app, const PersonalSignupProfileRequest& request);
PersonalAuthResult PersonalSignup(App& app, std::string email, std::string password, std::string name);
PersonalSimpleResult PersonalResendCode(App& app, std::string_view email);
PersonalSimpleResult PersonalForgotPassword(App& app, std::string_view email);
PersonalSimpleResult PersonalResetPassword(App& app, std::string_view email, std::string_view code,
                                           std::string_view newPassword);
PersonalAuthResult PersonalVerifyEmail(App& app, std::string_view email, std::string_view code);
PersonalAuthResult PersonalLogin(App& app, std::string_view email, std::string_view password);
PersonalMe PersonalFetchMe(App& app);
void PersonalLogout(App& app);

}  // namespace mv
