/*
 * Binds operation names to the account, school-file and self-update functions, so that a caller on
 * the other side of the registry can run them by name. Each handler is a thin adapter: it takes
 * decoded arguments, passes them on with the shared App and returns the result for the registry to
 * send back. The little logic kept here concerns shape: gathering long argument lists into a
 * request struct, turning empty lists into null, and moving slow update checks onto their own
 * threads.
 */
#include "accounts/account_ops.hpp"

#include <thread>

#include "accounts/ai_proxy.hpp"
#include "accounts/password_reset.hpp"
#include "accounts/personal_cloud.hpp"
#include "accounts/personal_sync.hpp"
#include "accounts/school_account.hpp"
#include "accounts/school_files.hpp"
#include "accounts/school_search.hpp"
#include "accounts/updater.hpp"
#include "core/startup/app.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

// Handlers keep a reference to `app` and run long after this function returns, so `app` must
// outlive both the registry and the threads started below. A lambda's parameter names can't be
// read at run time; only the order and types of its parameters define the call. Reordering two
// strings still compiles but changes what callers must send.
void registerAccountOps(OpRegistry& ops, App& app) {
    // Takes one struct as its single argument, unlike the sign-up below with its three separate
    // strings.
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
    ops.add("GetCloudAIConsent", [&app] { return GetCloudAIConsent(app); });
    ops.add("SetCloudAIConsent", [&app](bool consent) { return SetCloudAIConsent(app, consent); });
    // Adds further operations to the same registry, so their names must not clash with those
    // registered here.
    registerPersonalSyncOps(ops, app);

    // --- school-server account ---
    ops.add("Login", [&app](std::string identifier, std::string password) {
        return Login(app, identifier, password);
    });
    // Thirteen arguments, with email fourth and phone fifth. `Register` below has no email, so
    // from the fourth argument on its positions are shifted by one: phone is fourth there.
    ops.add("RegisterWithEmail", [&app](std::string schoolCode, std::string schoolName, std::string name,
                                        std::string email, std::string phone, std::string password,
                                        std::string role, std::string classPhone, std::string department,
                                        std::string taskName, std::string position, int grade, int classNum) {
        // Designated initializers must follow the order in which the struct declares its members,
        // which is why phone is set before email although the arguments arrive the other way
        // round. Naming the fields keeps the many strings from being mixed up.
        return RegisterWithEmail(app, RegisterRequest{.school_code = std::move(schoolCode),
                                                      .school_name = std::move(schoolName),
                                                      .name = std::move(name),
                                                      .phone = std::move(phone),
                                                      .email = std::move(email),
                                                      .password = std::move(password),
                                                      .role = std::move(role),
                                                      .class_phone = std::move(classPhone),
                                                      .department = std::move(department),
                                                      .task_name = std::move(taskName),
                                                      .position = std::move(position),
                                                      .grade = grade,
                                                      .class_num = classNum});
    });
    // The same request struct filled from twelve arguments; `.email` is left out and keeps its
    // default value.
    ops.add("Register",
            [&app](std::string schoolCode, std::string schoolName, std::string name, std::string phone,
                   std::string password, std::string role, std::string classPhone, std::string department,
                   std::string taskName, std::string position, int grade, int classNum) {
                return Register(app, RegisterRequest{.school_code = std::move(schoolCode),
                                                     .school_name = std::move(schoolName),
                                                     .name = std::move(name),
                                                     .phone = std::move(phone),
                                                     .password = std::move(password),
                                                     .role = std::move(role),
                                                     .class_phone = std::move(classPhone),
                                                     .department = std::move(department),
                                                     .task_name = std::move(taskName),
                                                     .position = std::move(position),
                                                     .grade = grade,
                                                     .class_num = classNum});
            });
    // Position comes last here, after grade and class number, whereas both registrations take it
    // before them.
    ops.add("CompleteProfile", [&app](std::string name, int grade, int classNum, std::string position) {
        return CompleteProfile(app, name, grade, classNum, position);
    });
    ops.add("VerifyTeacherPassword", [&app](std::string identifier, std::string password) {
        return VerifyTeacherPassword(app, identifier, password);
    });
    ops.add("GetToken", [&app] { return GetToken(app); });
    ops.add("SetToken", [&app](std::string token) { SetToken(app, std::move(token)); });
    ops.add("IsLoggedIn", [&app] { return IsLoggedIn(app); });
    ops.add("Logout", [&app] { Logout(app); });
    ops.add("GetAPIBase", [&app] { return GetAPIBase(app); });
    ops.add("SetAPIBase", [&app](std::string address) { SetAPIBase(app, address); });
    ops.add("CheckConnection", [&app] { return CheckConnection(app); });
    ops.add("ForgotPassword", [&app](std::string email) { return ForgotPassword(app, email); });
    // Three strings in a row: email, code, new password, the same order as
    // `PersonalResetPassword`.
    ops.add("ResetPassword", [&app](std::string email, std::string code, std::string newPassword) {
        return ResetPassword(app, email, code, newPassword);
    });
    // An empty list travels as null, which the screens take as "nothing found".
    ops.add("SearchSchool", [](std::string query) -> Result<Json> {
        // A failed search leaves here as an error, so null means only that the search worked and
        // found nothing. The early return is also why the lambda spells out `Result<Json>`.
        auto found = MV_TRY(SearchSchool(query));
        if (found.empty())
            return Json(nullptr);
        return Json(found);
    });

    ops.add("GetPlugins", [&app] { return GetPlugins(app); });
    ops.add("GetFileDataURL", [&app](std::string fileId) { return GetFileDataURL(app, fileId); });
    ops.add("DownloadFile", [&app](std::string fileId, std::string fileName) { return DownloadFile(app, fileId, fileName); });
    ops.add("SaveFileBytes", [&app](std::string fileName, std::string data) { return SaveFileBytes(app, fileName, data); });
    ops.add("SaveFileBytesSilently",
            [&app](std::string fileName, std::string data) { return SaveFileBytesSilently(app, fileName, data); });
    // A cancelled dialog travels as null, like an empty list of the other operations.
    ops.add("SelectAndUploadFiles", [&app] {
        const auto results = SelectAndUploadFiles(app);
        // Both arms are built as Json because the conditional needs one common type, which also
        // becomes the handler's return type.
        return results.empty() ? Json(nullptr) : Json(results);
    });
    ops.add("UploadFileFromBytes",
            [&app](std::string fileName, std::string data) { return UploadFileFromBytes(app, fileName, data); });
    ops.add("SelectAndUploadDoc", [&app] { return SelectAndUploadDoc(app); });
    // --- self-update ---
    // The automatic kinds run for a while (their first wait, a regional delay): the call only starts them.
    ops.add("CheckForUpdate", [&app] { std::thread([&app] { CheckForUpdate(app); }).detach(); });
    ops.add("CheckForUpdateWithDelay", [&app](bool background) {
        // `background` is captured by value since the handler's parameter is gone as soon as the
        // call returns, while the thread may still be running. Being detached, the thread is never
        // joined and its outcome can't reach the caller through this operation's reply.
        std::thread([&app, background] { CheckForUpdateWithDelay(app, background); }).detach();
    });
    // Runs on the calling thread, unlike the two checks above, so the operation is answered only
    // once the function returns.
    ops.add("CheckForUpdateManual", [&app] { CheckForUpdateManual(app); });
    ops.add("ApplyUpdate", [&app]() -> Status { return ApplyUpdate(app); });
    ops.add("OpenExternalURL", [&app](std::string url) -> Status { return OpenExternalURL(app, url); });
}

} // namespace mv
