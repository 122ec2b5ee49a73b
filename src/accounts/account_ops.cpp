#include "accounts/account_ops.hpp"

#include "accounts/personal_cloud.hpp"
#include "core/app.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

void registerAccountOps(OpRegistry& ops, App& app) {
    ops.add("PersonalSignupWithProfile",
            [&app](PersonalSignupProfileRequest request) { return PersonalSignupWithProfile(app, request); });
    ops.add("PersonalSignup", [&app](std::string email, std::string password, std::string name) {
        return PersonalSignup(app, std::move(email), std::move(password), std::move(name));
    });
    ops.add("PersonalResendCode", [&app](std::string email) { return PersonalResendCode(app, email); });
    ops.add("PersonalForgotPassword", [&app](std::string email) { return PersonalForgotPassword(app, email); });
    ops.add("PersonalResetPassword", [&app](std::string email, std::string code, std::string password) {
        return PersonalResetPassword(app, email, code, password);
    });
    ops.add("PersonalVerifyEmail",
            [&app](std::string email, std::string code) { return PersonalVerifyEmail(app, email, code); });
    ops.add("PersonalLogin",
            [&app](std::string email, std::string password) { return PersonalLogin(app, email, password); });
    ops.add("PersonalFetchMe", [&app] { return PersonalFetchMe(app); });
    ops.add("PersonalLogout", [&app] { PersonalLogout(app); });
}

}  // namespace mv
