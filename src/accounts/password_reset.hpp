// Password reset of a school-server account: a six-digit code sent to the account's e-mail, then a new
// password set with that code. Two plain requests; nothing is stored and the session is not touched.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv {

class App;

// As JSON `message` and `error` are left out when empty.
struct BasicAPIResponse {
    bool ok = false;
    std::string message;
    std::string error;
};
void to_json(nlohmann::json &j, const BasicAPIResponse &r);

// Both send the values exactly as given (the screen normalises the e-mail).
BasicAPIResponse ForgotPassword(App &app, std::string_view email);
BasicAPIResponse ResetPassword(App &app, std::string_view email, std::string_view code,
                               std::string_view newPassword);

} // namespace mv
