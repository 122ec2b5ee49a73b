/*
 * Signs teachers in and up at the school server with JSON requests, and turns to data kept on this
 * computer when no HTTP answer comes back. A successful answer goes through parseLoginResponse;
 * its token is then put into App, and only afterwards is the identifier tied to that token. The
 * password re-check relies on this tie to know whose password it must confirm, so sign-in, token
 * refresh and logout have to keep token and tie in step. Personal mode takes a separate path,
 * which compares against a locally stored profile and never contacts the server.
 */
#include "accounts/school_account.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "core/startup/app.hpp"
#include "core/roster/offline_queue.hpp"
#include "core/store/settings.hpp"
#include "platform/shell.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/http.hpp"
#include "util/json_fields.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Also bounds how long Login and RegisterWithEmail wait for the server before they turn to the
// offline cache or queue.
constexpr auto kAuthTimeout = 3s;
constexpr auto kHealthTimeout = 2s;

// The `error` text of a school-server error body; "" when the body has none.
std::string errorText(std::string_view body) {
    // A body that is not a JSON object, such as an HTML error page, ends up as "" here, and a
    // caller can then put in its own text with orFallback.
    const Json parsed = readJsonOrDiscarded(body);
    return parsed.is_object() ? textMember(parsed, "error") : std::string();
}

std::string orFallback(std::string text, const char *fallback) { return text.empty() ? fallback : text; }

// Callers take a failed result as "server not reached" and check the HTTP status of a successful
// one themselves. Only CompleteProfile passes a bearer; login, sign-up and the re-check identify
// themselves through the body.
Result<http::Response> postJson(const std::string &url, const Json &body, std::chrono::milliseconds timeout,
                                const std::string &bearer = {}) {
    auto request = http::jsonRequest("POST", url, body);
    request.bearer = bearer;
    request.timeout = timeout;
    return http::send(request);
}

// How an identifier is sent: an e-mail (anything with "@") trimmed and lower-cased as `login_id`, anything
// else trimmed as `phone`.
LoginRequest loginRequestFor(std::string_view identifier, std::string_view password) {
    const std::string_view trimmed = text::trimSpace(identifier);
    // For example " A@B " is sent as login_id "a@b", and " 010-1 " as phone "010-1": inner hyphens
    // stay, so "010-1" and "0101" remain different identifiers.
    if (trimmed.find('@') != std::string_view::npos)
        return {.login_id = text::asciiLower(trimmed), .password = std::string(password)};
    return {.phone = std::string(trimmed), .password = std::string(password)};
}

// The form in which two identifiers of one account compare equal.
std::string identifierKey(std::string_view identifier) {
    // Goes through loginRequestFor so that the comparison follows the same rule as the request:
    // "A@b" and " a@B " both give "a@b". The password plays no part and is left blank.
    const LoginRequest sent = loginRequestFor(identifier, "");
    return sent.login_id.empty() ? sent.phone : sent.login_id;
}

// --- who holds the session ------------------------------------------------------------------------
//
// The password re-check must confirm the signed-in teacher, not any account that the server or the
// offline cache happens to know. `App` keeps only the token, so the identifier that won it is kept here
// beside it, in memory only like the token; it counts only while the token it came with is still the
// session's token.

struct SessionAccount {
    std::string token;
    std::string identifier; // identifierKey of the sign-in
};

// Token reads from App happen before this lock is taken, so it is never held across a call into
// App. Keep that order when adding functions here.
std::mutex accountsMu;
// The App's address serves as a key only and is not dereferenced through the map.
std::map<const App *, SessionAccount> accounts; // guarded by accountsMu

// Reads the token back from App, so the session's token must already be in place. Called too
// early, it would tie the identifier to the previous token, and signedInIdentifier would no longer
// accept the entry.
void rememberAccount(App &app, std::string_view identifier) {
    std::string token = app.state().authToken;
    std::lock_guard lock(accountsMu);
    accounts[&app] = SessionAccount{std::move(token), identifierKey(identifier)};
}

void forgetAccount(App &app) {
    std::lock_guard lock(accountsMu);
    accounts.erase(&app);
}

// A refreshed token belongs to the account of the token it replaces.
void carryAccount(App &app, const std::string &previousToken, const std::string &newToken) {
    std::lock_guard lock(accountsMu);
    const auto it = accounts.find(&app);
    // With an entry for "t1", replacing "t1" by "t2" moves the entry to "t2" and the identifier
    // keeps counting. If the entry still holds an older "t0", it is left alone, so a token of
    // unknown origin never inherits an account.
    if (it != accounts.end() && it->second.token == previousToken)
        it->second.token = newToken;
}

// Gives nothing when no token is held, when no sign-in was recorded, or when the recorded token
// differs from the current one. A token adopted by SetToken right after a program start therefore
// has no identifier until the next sign-in.
std::optional<std::string> signedInIdentifier(App &app) {
    const std::string token = app.state().authToken;
    // Tested before the lookup because an entry recorded with an empty token would otherwise
    // compare equal to an empty session.
    if (token.empty())
        return std::nullopt;
    std::lock_guard lock(accountsMu);
    const auto it = accounts.find(&app);
    if (it == accounts.end() || it->second.token != token)
        return std::nullopt;
    return it->second.identifier;
}

// --- sign-up --------------------------------------------------------------------------------------

// The local name of a sign-up: the normalised e-mail, else the phone as typed when it is not blank.
std::string localSignupId(const RegisterRequest &form) {
    if (!form.email.empty())
        return form.email;
    // Trimming is only the test for blankness; the phone is returned untrimmed. A form with
    // neither e-mail nor phone gives an empty name.
    if (!text::trimSpace(form.phone).empty())
        return form.phone;
    return {};
}

LoginResult registerOffline(App &app, const RegisterRequest &form) {
    // Queueing comes first: when the sign-up cannot be stored, the function leaves before it has
    // touched the session or the login cache.
    if (auto queued = QueueOfflineRegistration(app, form); !queued)
        return {.error = "오프라인 등록 정보를 저장할 수 없습니다: " + queued.error().message};
    const std::string localId = localSignupId(form);
    // The token and user id are made up here, not issued by the server. For the local name "a@b"
    // they are "offline_token_signup_a@b" and "offline_user_a@b", and is_offline marks the result
    // as local.
    const LoginResult result{.success = true,
                             .token = "offline_token_signup_" + localId,
                             .user_id = "offline_user_" + localId,
                             .user_name = form.name,
                             .user_role = form.role,
                             .school_name = form.school_name,
                             .department = form.department,
                             .task_name = form.task_name,
                             .position = form.position,
                             .class_phone = form.class_phone,
                             .grade = form.grade,
                             .class_num = form.class_num,
                             .school_code = form.school_code,
                             .is_offline = true};
    // The session first: the cache row keeps the session's school code, which must be this school's.
    app.setAuthToken(result.token);
    // Set even when the form's code is empty, unlike the online paths, so that a code from an
    // earlier session is not written into the new cache row.
    app.setSchoolCode(form.school_code);
    rememberAccount(app, localId);
    // Keeps the result under the local name and password, the pair a later Login has to present
    // while the server is still out of reach.
    saveOfflineLogin(app, localId, form.password, Json(result).dump());
    return result;
}

// --- password re-check in personal mode -------------------------------------------------------------

Result<bool> verifyPersonalPassword(App &app, std::string_view identifier, std::string_view password) {
    PersonalProfile profile;
    // A setting that does not decrypt to a JSON object leaves the profile at its defaults, which
    // leads to the "no password registered" answer below instead of a separate error.
    const Json stored =
        readJsonOrDiscarded(securecrypto::Decrypt(getAppSetting(app, "personal_profile")));
    if (stored.is_object())
        profile = stored.get<PersonalProfile>();
    if (text::trimSpace(profile.passwordHash).empty())
        return fail("등록된 비밀번호가 없습니다");
    // Both sides are normalised before they are compared, and either the login id or the e-mail
    // may match. With login id "kim" and no e-mail, a blank identifier is refused; with a blank
    // login id the identifier is not compared and the password alone decides.
    const std::string given = text::normalizeId(identifier);
    const std::string loginId = text::normalizeId(profile.loginId);
    const std::string email = text::normalizeId(profile.email);
    // A blank e-mail is no second name of the account: it must not let a blank identifier through.
    if (!loginId.empty() && given != loginId && (email.empty() || given != email))
        return fail("사용자 아이디가 일치하지 않습니다");
    if (!verifyOfflinePassword(profile.passwordHash, password))
        return fail("비밀번호가 일치하지 않습니다");
    return true;
}

// Whether a URL can be sent at all: an http(s) address without blanks or control characters.
bool buildableUrl(std::string_view url) {
    const std::string lower = text::asciiLower(url.substr(0, 8));
    if (!lower.starts_with("http://") && !lower.starts_with("https://"))
        return false;
    // The bytes are read as unsigned char because a signed one would make every byte from 0x80 up
    // negative, and the "<= 0x20" test would then reject it as a control character.
    for (const unsigned char c : url)
        if (c <= 0x20 || c == 0x7F)
            return false;
    return true;
}

} // namespace

// --- records --------------------------------------------------------------------------------------

void to_json(Json &j, const LoginRequest &r) {
    j = Json::object();
    putText(j, "login_id", r.login_id);
    putText(j, "phone", r.phone);
    // Assigned directly rather than through putText, so the member is present even when the
    // password is empty.
    j["password"] = r.password;
}

// School, name, phone, password and role are written even when empty. This is the shape of the
// queued copy; the request to the server is built separately in RegisterWithEmail, so a new member
// has to be added in both places and in from_json.
void to_json(Json &j, const RegisterRequest &r) {
    j = Json{{"school_code", r.school_code}, {"school_name", r.school_name}, {"name", r.name}};
    putText(j, "login_id", r.login_id);
    j["phone"] = r.phone;
    putText(j, "email", r.email);
    j["password"] = r.password;
    j["role"] = r.role;
    putText(j, "class_phone", r.class_phone);
    putText(j, "department", r.department);
    putText(j, "task_name", r.task_name);
    putText(j, "position", r.position);
    if (r.grade != 0)
        j["grade"] = r.grade;
    if (r.class_num != 0)
        j["class_num"] = r.class_num;
}

// Assigns every field, so nothing that was in the record before survives, and texts that to_json
// left out come back empty.
void from_json(const Json &j, RegisterRequest &r) {
    r.school_code = textMember(j, "school_code");
    r.school_name = textMember(j, "school_name");
    r.name = textMember(j, "name");
    r.login_id = textMember(j, "login_id");
    r.phone = textMember(j, "phone");
    r.email = textMember(j, "email");
    r.password = textMember(j, "password");
    r.role = textMember(j, "role");
    r.class_phone = textMember(j, "class_phone");
    r.department = textMember(j, "department");
    r.task_name = textMember(j, "task_name");
    r.position = textMember(j, "position");
    r.grade = wholeMember(j, "grade");
    r.class_num = wholeMember(j, "class_num");
}

void to_json(Json &j, const CompleteProfileResult &r) {
    j = Json{{"success", r.success}};
    putText(j, "user_name", r.user_name);
    if (r.grade != 0)
        j["grade"] = r.grade;
    if (r.class_num != 0)
        j["class_num"] = r.class_num;
    putText(j, "position", r.position);
    putText(j, "error", r.error);
}

// --- helpers --------------------------------------------------------------------------------------

Result<LoginResult> parseLoginResponse(std::string_view body) {
    // The checks run from the outside in, and the first one that fails decides the message: the
    // body, then token and user, then the school, then role and name. Callers change the session
    // only after all of them have passed.
    const Json parsed = readJsonOrDiscarded(body);
    if (!parsed.is_object())
        return fail("서버 응답을 해석할 수 없습니다");
    const std::string token = textMember(parsed, "token");
    const auto user = parsed.find("user");
    if (token.empty() || user == parsed.end() || !user->is_object())
        return fail("로그인 응답 형식이 올바르지 않습니다");
    // The school's name is required but its code is not. Callers test for an empty code and then
    // keep the one App already has.
    const auto school = user->find("school");
    if (school == user->end() || !school->is_object() || textMember(*school, "name").empty())
        return fail("계정의 학교 정보가 없습니다. 서버에서 사용자 계정의 학교 설정을 확인해주세요");

    // Only a JSON true counts; a missing flag, 1 or the text "true" all read as false.
    const auto flag = user->find("must_complete_profile");
    LoginResult result{.success = true,
                       .token = token,
                       .refresh_token = textMember(parsed, "refresh_token"),
                       .user_id = textMember(*user, "id"),
                       .user_name = textMember(*user, "name"),
                       .user_role = textMember(*user, "role"),
                       .school_name = textMember(*school, "name"),
                       .department = textMember(*user, "department"),
                       .task_name = textMember(*user, "task_name"),
                       .position = textMember(*user, "position"),
                       .class_phone = textMember(*user, "class_phone"),
                       .grade = wholeMember(*user, "grade"),
                       .class_num = wholeMember(*user, "class_num"),
                       .school_code = textMember(*school, "code"),
                       .must_complete_profile =
                           flag != user->end() && flag->is_boolean() && flag->get<bool>()};
    // A missing name is accepted only together with must_complete_profile, since CompleteProfile
    // is where such a user supplies it. A missing role is refused in either case.
    if (result.user_role.empty() || (result.user_name.empty() && !result.must_complete_profile))
        return fail("로그인 응답에 사용자 정보가 부족합니다");
    return result;
}

void loadSchoolCodeIfNeeded(App &app) {
    // One snapshot serves both the test and the request, so the base address and the token belong
    // to the same moment.
    const AppState state = app.state();
    if (state.authToken.empty() || !state.schoolCode.empty())
        return;
    // Blocks the calling thread for as long as the timeout allows, which is why SetToken runs this
    // function on a thread of its own.
    const http::Request request{
        .url = state.apiBase + "/api/auth/me", .bearer = state.authToken, .timeout = kAuthTimeout};
    const auto reply = http::send(request);
    if (!reply || reply->status != 200)
        return;
    const Json me = reply->json();
    if (!me.is_object())
        return;
    const auto school = me.find("school");
    if (school == me.end() || !school->is_object())
        return;
    const auto code = school->find("code");
    if (code != school->end() && code->is_string())
        app.setSchoolCode(code->get<std::string>());
}

// --- operations -----------------------------------------------------------------------------------

LoginResult Login(App &app, std::string_view identifier, std::string_view password) {
    const LoginRequest request = loginRequestFor(identifier, password);
    const auto reply = postJson(app.state().apiBase + "/api/auth/login", Json(request), kAuthTimeout);
    // Only a missing answer leads to the offline login. A refusal such as 401, or a 500, is final
    // and is not tried against the cache.
    if (!reply) {
        logLine("[Auth] school server unreachable ({}); trying the offline login", reply.error().message);
        // The cache is keyed by the identifier exactly as it was typed at the online login.
        LoginResult offline = verifyOfflineLogin(app, identifier, password);
        // No token is set on this path; the identifier is tied to whatever token App holds once
        // verifyOfflineLogin has returned.
        if (offline.success)
            rememberAccount(app, identifier);
        return offline;
    }
    // The error text stays empty when the server's body carries none, so a caller must judge by
    // success and not by the text.
    if (reply->status != 200)
        return {.error = errorText(reply->body)};
    auto result = parseLoginResponse(reply->body);
    if (!result)
        return {.error = result.error().message};
    // The token must be in App before rememberAccount reads it back, and the school code before
    // saveOfflineLogin, whose row takes the code from the session.
    app.setAuthToken(result->token);
    if (!result->school_code.empty())
        app.setSchoolCode(result->school_code);
    rememberAccount(app, identifier);
    saveOfflineLogin(app, identifier, password, Json(*result).dump());
    return *result;
}

LoginResult RegisterWithEmail(App &app, RegisterRequest form) {
    form.email = text::normalizeId(form.email);
    // The login id mirrors the normalised e-mail, so both are empty for a sign-up by phone alone.
    form.login_id = form.email;
    // The server gets every member, empty ones included; only the queued copy leaves them out.
    const Json body{{"school_code", form.school_code},
                    {"school_name", form.school_name},
                    {"name", form.name},
                    {"login_id", form.login_id},
                    {"phone", form.phone},
                    {"email", form.email},
                    {"password", form.password},
                    {"role", form.role},
                    {"class_phone", form.class_phone},
                    {"department", form.department},
                    {"task_name", form.task_name},
                    {"position", form.position},
                    {"grade", form.grade},
                    {"class_num", form.class_num}};
    const auto reply = postJson(app.state().apiBase + "/api/auth/register", body, kAuthTimeout);
    if (!reply) {
        logLine("[Auth] school server unreachable ({}); keeping the sign-up for later",
                reply.error().message);
        return registerOffline(app, form);
    }
    // Only 201 counts as a created account; even a 200 is reported as a failed sign-up.
    if (reply->status != 201)
        return {.error = orFallback(errorText(reply->body), "회원가입에 실패했습니다")};
    auto result = parseLoginResponse(reply->body);
    if (!result)
        return {.error = result.error().message};
    app.setAuthToken(result->token);
    if (!result->school_code.empty())
        app.setSchoolCode(result->school_code);
    // The e-mail wins over the phone here, so after a sign-up that gave both, the password
    // re-check accepts the e-mail and not the phone. Unlike Login, this path saves no offline
    // login.
    rememberAccount(app, localSignupId(form));
    return *result;
}

LoginResult Register(App &app, RegisterRequest form) {
    // With the e-mail gone, the login id becomes empty too and the phone is left as the account's
    // local name.
    form.email.clear();
    return RegisterWithEmail(app, std::move(form));
}

CompleteProfileResult CompleteProfile(App &app, std::string_view name, int grade, int classNum,
                                      std::string_view position) {
    const AppState state = app.state();
    // Session, name and position are checked in this order before anything is sent, so each gap
    // gets its own message without waiting for the network.
    if (state.authToken.empty())
        return {.error = "로그인 세션이 만료되었습니다. 다시 로그인해주세요."};
    const std::string_view trimmedName = text::trimSpace(name);
    const std::string_view trimmedPosition = text::trimSpace(position);
    if (trimmedName.empty())
        return {.error = "이름을 입력해주세요."};
    if (trimmedPosition.empty())
        return {.error = "교직 구분을 입력해주세요."};

    const std::string url = state.apiBase + "/api/core/users/complete-profile";
    // Tested ahead of sending so that an unusable base address is not reported as a lost
    // connection. An empty base, for instance, leaves a URL that starts with "/api" and fails
    // here.
    if (!buildableUrl(url))
        return {.error = "요청 생성에 실패했습니다."};
    const Json body{
        {"name", trimmedName}, {"grade", grade}, {"class_num", classNum}, {"position", trimmedPosition}};
    const auto reply = postJson(url, body, http::kSharedClientTimeout, state.authToken);
    if (!reply) {
        logLine("[Auth] profile completion failed: {}", reply.error().message);
        return {.error = "서버에 연결할 수 없습니다."};
    }
    if (reply->status != 200)
        return {.error = orFallback(errorText(reply->body), "프로필 저장에 실패했습니다.")};
    const Json saved = reply->json();
    // The 200 already says the profile was saved, so an unreadable body is still a success, only
    // without values to show.
    if (!saved.is_object())
        return {.success = true};
    return {.success = true,
            .user_name = textMember(saved, "name"),
            .grade = wholeMember(saved, "grade"),
            .class_num = wholeMember(saved, "class_num"),
            .position = textMember(saved, "position")};
}

Result<bool> VerifyTeacherPassword(App &app, std::string_view identifier, std::string_view password) {
    if (GetAppMode(app) == "personal")
        return verifyPersonalPassword(app, identifier, password);

    // Settled before any request goes out. For a session of "a@b", the identifier " A@B " passes
    // and "010-1" is refused, even if that phone and password belong to a real account.
    const auto signedIn = signedInIdentifier(app);
    if (!signedIn)
        return fail("로그인 계정 정보를 찾을 수 없습니다. 다시 로그인해 주세요.");
    if (*signedIn != identifierKey(identifier))
        return fail("사용자 아이디가 일치하지 않습니다");

    // The short probe keeps a dead server from costing the full login timeout. If the probe
    // succeeds but the login request then gets no answer, control falls through to the cache,
    // after about 5 s at worst.
    if (CheckConnection(app)) {
        const auto reply = postJson(app.state().apiBase + "/api/auth/login",
                                    Json(loginRequestFor(identifier, password)), kAuthTimeout);
        if (reply) {
            // The token in this answer is ignored, because the question is only whether the
            // password holds. A refusal is final and does not reach the cache.
            if (reply->status == 200)
                return true;
            return fail(orFallback(errorText(reply->body), "비밀번호가 일치하지 않습니다"));
        }
    }
    // Unlike a login, the re-check leaves the session as it is: it only answers yes or no.
    const LoginResult cached = lookupOfflineLogin(app, identifier, password);
    if (cached.success)
        return true;
    return fail(orFallback(cached.error, "비밀번호가 일치하지 않습니다"));
}

std::string GetToken(App &app) { return app.state().authToken; }

void SetToken(App &app, std::string token) {
    // Has to be read before setAuthToken overwrites it; carryAccount needs the old value to
    // recognise the entry that moves on to the new token.
    const std::string previous = app.state().authToken;
    app.setAuthToken(token);
    carryAccount(app, previous, token);
    // The thread works on a reference, so the App must outlive it; the request inside may take as
    // long as kAuthTimeout.
    std::thread([&app] { loadSchoolCodeIfNeeded(app); }).detach();
}

bool IsLoggedIn(App &app) { return !app.state().authToken.empty(); }

// The empty token alone already makes signedInIdentifier return nothing; erasing the entry also
// drops the old token and identifier from memory.
void Logout(App &app) {
    app.setAuthToken("");
    forgetAccount(app);
}

std::string GetAPIBase(App &app) { return app.state().apiBase; }

void SetAPIBase(App &app, std::string_view address) {
    while (!address.empty() && address.back() == '/')
        address.remove_suffix(1);
    const std::string stored(address);
    app.setApiBase(stored);
    if (app.ctx != nullptr)
        app.ctx->emit("api-base-changed", Json(stored));
}

bool CheckConnection(App &app) {
    const http::Request request{.url = app.state().apiBase + "/health", .timeout = kHealthTimeout};
    const auto reply = http::send(request);
    // A server that answers 503 counts as not connected, which sends the password re-check to the
    // offline cache although the host is up.
    return reply && reply->status == 200;
}

} // namespace mv
