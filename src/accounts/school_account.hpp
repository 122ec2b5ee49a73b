// The school-server account of school mode: sign-up, sign-in (falling back to the offline login cache
// and the offline queue when the server cannot be reached), profile completion, the password re-check,
// and the session's base address, bearer token and school code.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/roster/offline_login.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// The login body: exactly one of `login_id` and `phone` is filled; the empty one is left out.
struct LoginRequest {
    std::string login_id;
    std::string phone;
    std::string password;
};
void to_json(nlohmann::json &j, const LoginRequest &r);

// A sign-up as the offline queue stores and replays it. As JSON `login_id` and `email` are left out when
// empty, `class_phone`, `department`, `task_name` and `position` too, `grade` and `class_num` when 0.
struct RegisterRequest {
    std::string school_code;
    std::string school_name;
    std::string name;
    std::string login_id;
    std::string phone;
    std::string email;
    std::string password;
    std::string role;
    std::string class_phone;
    std::string department;
    std::string task_name;
    std::string position;
    int grade = 0;
    int class_num = 0;
};
void to_json(nlohmann::json &j, const RegisterRequest &r);
void from_json(const nlohmann::json &j, RegisterRequest &r);

// As JSON every member but `success` is left out when empty or 0.
struct CompleteProfileResult {
    bool success = false;
    std::string user_name;
    int grade = 0;
    int class_num = 0;
    std::string position;
    std::string error;
};
void to_json(nlohmann::json &j, const CompleteProfileResult &r);

// The body of a successful login or sign-up as a result (its `school_code` is the account's school), or
// the teacher's message for a body that is not one.
Result<LoginResult> parseLoginResponse(std::string_view body);

// Asks the server for the account's school code while a token is held and the code is still unknown.
// Every failure is silent.
void loadSchoolCodeIfNeeded(App &app);

LoginResult Login(App &app, std::string_view identifier, std::string_view password);

// `form.email` is the e-mail as typed; it also becomes the login id. `form.login_id` is not read.
LoginResult RegisterWithEmail(App &app, RegisterRequest form);
// RegisterWithEmail without an e-mail.
LoginResult Register(App &app, RegisterRequest form);

CompleteProfileResult CompleteProfile(App &app, std::string_view name, int grade, int classNum,
                                      std::string_view position);

// True when the person at the computer knows the password of the signed-in account; otherwise the
// reason. Never changes the session.
Result<bool> VerifyTeacherPassword(App &app, std::string_view identifier, std::string_view password);

std::string GetToken(App &app);
// Adopts a token (a refreshed one, or one the page kept) and looks the school code up in the background.
void SetToken(App &app, std::string token);
bool IsLoggedIn(App &app);
// Forgets the token only; base address, school code and caches stay.
void Logout(App &app);

std::string GetAPIBase(App &app);
// Stores the address without trailing "/" (memory only) and tells the page with "api-base-changed".
void SetAPIBase(App &app, std::string_view address);

// Whether "/health" answers 200 within 2 s.
bool CheckConnection(App &app);

} // namespace mv
