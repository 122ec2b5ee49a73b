/*
 * Talks to the personal account service and keeps the local PersonalSession in step with its
 * answers. Each operation posts or gets through the JSON helpers, treats a missing reply and a
 * status of 400 or more as separate failures, and reports errors inside its result record. Sign-up
 * leaves the session alone; verification and login both end in finishLogin, which stores the token
 * that PersonalFetchMe later sends. An empty token in the session means signed out.
 */
#include "accounts/personal_cloud.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "util/http.hpp"
#include "util/json_fields.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Applies to each single request, so the retrying calls can block their thread for about 15 + 1 +
// 15 = 31 s.
constexpr auto kClientTimeout = 15s;

// Only a transport failure becomes an error here. A 404 or 500 is still a successful Result, so
// callers must check the status themselves.
Result<JsonReply> toReply(Result<http::Response> response) {
    if (!response) return std::unexpected(response.error());
    return JsonReply{response->status, std::move(response->body)};
}

// The sign-up and login retry: a second attempt 1 s after a transport failure or a status of 500 or
// more; anything below 500 is final at once.
Result<JsonReply> postWithOneRetry(const std::string& url, const Json& body, const char* logFormat) {
    Result<JsonReply> reply;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        reply = httpPostJSONSync(url, body, "");
        if (reply && reply->status < 500) break;
        // Only the first failure is logged and waited on. The second outcome is returned as it is:
        // two replies of 503 give the caller a reply with status 503, not an error.
        if (attempt == 1) {
            // With no reply there is no status, so 0 is logged beside the error text; with a reply
            // of 500 or more, "<nil>" fills the error's place.
            const long status = reply ? reply->status : 0;
            const std::string err = reply ? std::string("<nil>") : reply.error().message;
            // The format arrives at run time and so escapes the compile-time check: each caller's
            // text must have placeholders for status, error and attempt, in that order.
            logLine(fmt::runtime(logFormat), status, err, attempt);
            std::this_thread::sleep_for(1s);
        }
    }
    return reply;
}

// Shared end of verification and login. Success is reported only once the session has been saved;
// if saving fails, the caller gets just the error, without the token. The new session starts with
// consent off, and PersonalFetchMe later brings in the service's value.
PersonalAuthResult finishLogin(App& app, std::string_view body) {
    auto [result, parseError] = parsePersonalAuthBody(body);
    if (parseError) return result;
    if (auto saved = SavePersonalSession(app, PersonalSession{result.token, result.email, result.name, false}); !saved)
        return PersonalAuthResult{.error = saved.error().message};
    return result;
}

// For calls made without signing in, hence the empty token. Any status below 400 is a success,
// even when the body is not JSON; the message is then simply empty.
PersonalSimpleResult simpleCall(App& app, const char* path, const Json& body, const char* fallback) {
    auto reply = httpPostJSONSync(personalSyncBaseURL(app) + path, body, "");
    if (!reply) return {.error = reply.error().message};
    if (reply->status >= 400) return {.error = parseErrorBody(reply->body, fallback)};
    const Json parsed = readJsonOrDiscarded(reply->body);
    return {.success = true, .message = parsed.is_object() ? textMember(parsed, "message") : std::string()};
}

}  // namespace

// --- records --------------------------------------------------------------------------------------

void to_json(Json& j, const PersonalSignupProfileRequest& r) {
    // These four keys and privacy_consent are assigned directly, so they are present even when
    // empty or false; the optional profile members go through putText and putInt.
    j = Json{{"email", r.email}, {"password", r.password}, {"name", r.name}, {"phone", r.phone}};
    putText(j, "school_name", r.school_name);
    putText(j, "school_code", r.school_code);
    putText(j, "school_address", r.school_address);
    putText(j, "school_region", r.school_region);
    putText(j, "department", r.department);
    putText(j, "task_name", r.task_name);
    putInt(j, "grade", r.grade);
    putInt(j, "class_num", r.class_num);
    j["privacy_consent"] = r.privacy_consent;
}

void from_json(const Json& j, PersonalSignupProfileRequest& r) {
    r.email = textMember(j, "email");
    r.password = textMember(j, "password");
    r.name = textMember(j, "name");
    r.phone = textMember(j, "phone");
    r.school_name = textMember(j, "school_name");
    r.school_code = textMember(j, "school_code");
    r.school_address = textMember(j, "school_address");
    r.school_region = textMember(j, "school_region");
    r.department = textMember(j, "department");
    r.task_name = textMember(j, "task_name");
    r.grade = wholeMember(j, "grade");
    r.class_num = wholeMember(j, "class_num");
    // Consent counts only as a JSON true. A missing key, null, 1 or "true" all read as false, so a
    // malformed request cannot give consent by accident.
    const auto consent = j.find("privacy_consent");
    r.privacy_consent = consent != j.end() && consent->is_boolean() && consent->get<bool>();
}

namespace {

// The account's profile members, shared by the auth result and the account record.
template <class R>
void putProfile(Json& j, const R& r) {
    putText(j, "error", r.error);
    // PersonalMe has no token member. The requires test drops this statement for it at compile
    // time, which lets one template serve both records.
    if constexpr (requires { r.token; }) putText(j, "token", r.token);
    putText(j, "email", r.email);
    putText(j, "name", r.name);
    putText(j, "school_name", r.school_name);
    putText(j, "school_code", r.school_code);
    putText(j, "school_address", r.school_address);
    putText(j, "school_region", r.school_region);
    putText(j, "department", r.department);
    putText(j, "task_name", r.task_name);
    putInt(j, "grade", r.grade);
    putInt(j, "class_num", r.class_num);
}

}  // namespace

// needs_verification is written only when true, so readers must take its absence as false.
void to_json(Json& j, const PersonalAuthResult& r) {
    j = Json{{"success", r.success}};
    putProfile(j, r);
    if (r.needs_verification) j["needs_verification"] = true;
    putText(j, "message", r.message);
}

void to_json(Json& j, const PersonalMe& r) {
    j = Json{{"success", r.success}};
    putProfile(j, r);
}

void to_json(Json& j, const PersonalSimpleResult& r) {
    j = Json{{"success", r.success}};
    putText(j, "error", r.error);
    putText(j, "message", r.message);
    // An id of 0 means the operation produced none, and the key is left out.
    if (r.id != 0) j["id"] = r.id;
}

// --- helpers --------------------------------------------------------------------------------------

Result<JsonReply> httpPostJSONSync(std::string_view url, const Json& value, std::string_view token) {
    auto request = http::jsonRequest("POST", std::string(url), value);
    request.bearer = std::string(token);
    request.timeout = kClientTimeout;
    return toReply(http::send(request));
}

// Sets no method, so the default of http::Request applies.
Result<JsonReply> httpGetJSONSync(std::string_view url, std::string_view token) {
    http::Request request{.url = std::string(url), .bearer = std::string(token), .timeout = kClientTimeout};
    return toReply(http::send(request));
}

// An empty `error` text is passed over like a missing one: {"error": ""} with the fallback "조회 실패"
// gives "조회 실패". The general sentence appears only when the fallback is empty too.
std::string parseErrorBody(std::string_view body, std::string_view fallback) {
    const Json parsed = readJsonOrDiscarded(body);
    if (parsed.is_object()) {
        const std::string error = textMember(parsed, "error");
        if (!error.empty()) return error;
    }
    if (!fallback.empty()) return std::string(fallback);
    return "요청 처리 중 오류가 발생했습니다.";
}

// A token is what makes the body a success; an object with an e-mail and name but no token still
// fails. The other members are read only after that check, so a failed result carries nothing but
// its error.
std::pair<PersonalAuthResult, std::optional<std::string>> parsePersonalAuthBody(std::string_view body) {
    const Json parsed = readJsonOrDiscarded(body);
    if (!parsed.is_object()) return {PersonalAuthResult{.error = "응답 해석 실패"}, "invalid JSON in auth body"};
    PersonalAuthResult r;
    r.token = textMember(parsed, "token");
    if (r.token.empty()) return {PersonalAuthResult{.error = "토큰을 받지 못했습니다."}, "missing token"};
    r.success = true;
    r.email = textMember(parsed, "email");
    r.name = textMember(parsed, "name");
    r.school_name = textMember(parsed, "school_name");
    r.school_code = textMember(parsed, "school_code");
    r.school_address = textMember(parsed, "school_address");
    r.school_region = textMember(parsed, "school_region");
    r.department = textMember(parsed, "department");
    r.task_name = textMember(parsed, "task_name");
    r.grade = wholeMember(parsed, "grade");
    r.class_num = wholeMember(parsed, "class_num");
    return {r, std::nullopt};
}

std::string personalSyncBaseURL(App& app) {
    // The environment variable wins over the app's own address. Trailing slashes are removed
    // because the paths appended to it start with one. A value of only blanks or slashes shrinks
    // to nothing and falls through to personalModeApiBase.
    if (const char* env = std::getenv("PERSONAL_SYNC_SERVER_URL")) {
        std::string_view base = text::trimSpace(env);
        while (!base.empty() && base.back() == '/') base.remove_suffix(1);
        if (!base.empty()) return std::string(base);
    }
    return personalModeApiBase(app);
}

// --- operations -----------------------------------------------------------------------------------

PersonalAuthResult PersonalSignupWithProfile(App& app, const PersonalSignupProfileRequest& request) {
    auto reply = postWithOneRetry(personalSyncBaseURL(app) + "/api/personal/signup", Json(request),
                                  "[PersonalSignup] 회원가입 요청 실패 (status={}, err={}). 1초 후 재시도... (시도 {}/2)");
    if (!reply) return {.error = "sync-server 연결 실패: " + reply.error().message};
    if (reply->status >= 400) return {.error = parseErrorBody(reply->body, "회원가입 실패")};
    const Json parsed = readJsonOrDiscarded(reply->body);
    // Success here means the account awaits its code: no token is read and no session saved. The
    // caller goes on to PersonalVerifyEmail, which does the signing in.
    return {.success = true,
            .needs_verification = true,
            .message = parsed.is_object() ? textMember(parsed, "message") : std::string()};
}

// Fills only three fields, so the request goes out with an empty phone and privacy_consent false.
PersonalAuthResult PersonalSignup(App& app, std::string email, std::string password, std::string name) {
    return PersonalSignupWithProfile(
        app, PersonalSignupProfileRequest{.email = std::move(email), .password = std::move(password), .name = std::move(name)});
}

PersonalSimpleResult PersonalResendCode(App& app, std::string_view email) {
    auto result = simpleCall(app, "/api/personal/resend-code", Json{{"email", email}}, "재발송 실패");
    // Replaces whatever message the service sent; an error text is kept.
    if (result.success) result.message = "이메일로 인증 코드를 다시 보냈습니다.";
    return result;
}

PersonalSimpleResult PersonalForgotPassword(App& app, std::string_view email) {
    return simpleCall(app, "/api/personal/forgot-password", Json{{"email", email}}, "비밀번호 초기화 요청 실패");
}

PersonalSimpleResult PersonalResetPassword(App& app, std::string_view email, std::string_view code,
                                           std::string_view newPassword) {
    return simpleCall(app, "/api/personal/reset-password",
                      Json{{"email", email}, {"code", code}, {"new_password", newPassword}}, "비밀번호 재설정 실패");
}

// Sent once, without the retry used by sign-up and login. A valid code also signs the user in,
// through finishLogin.
PersonalAuthResult PersonalVerifyEmail(App& app, std::string_view email, std::string_view code) {
    auto reply = httpPostJSONSync(personalSyncBaseURL(app) + "/api/personal/verify",
                                  Json{{"email", email}, {"code", code}}, "");
    if (!reply) return {.error = reply.error().message};
    if (reply->status >= 400) return {.error = parseErrorBody(reply->body, "인증 실패")};
    return finishLogin(app, reply->body);
}

PersonalAuthResult PersonalLogin(App& app, std::string_view email, std::string_view password) {
    auto reply = postWithOneRetry(personalSyncBaseURL(app) + "/api/personal/login",
                                  Json{{"email", email}, {"password", password}},
                                  "[PersonalLogin] 로그인 요청 실패 (status={}, err={}). 1초 후 재시도... (시도 {}/2)");
    if (!reply) return {.error = reply.error().message};
    if (reply->status >= 400) {
        const Json parsed = readJsonOrDiscarded(reply->body);
        // For a body that is not an object the lookup is skipped and end() stands for "not found",
        // so the test below covers both cases. The flag lets the caller tell an unverified account
        // from a wrong password.
        const auto flag = parsed.is_object() ? parsed.find("needs_verification") : parsed.end();
        return {.error = parseErrorBody(reply->body, "로그인 실패"),
                .needs_verification = flag != parsed.end() && flag->is_boolean() && flag->get<bool>()};
    }
    return finishLogin(app, reply->body);
}

// Fetches the profile and refreshes the e-mail, name and consent in the stored session. The school
// details go only to the caller.
PersonalMe PersonalFetchMe(App& app) {
    const PersonalSession session = GetPersonalSession(app);
    if (session.token.empty()) return {.error = "로그인된 개인 계정이 없습니다."};
    auto reply = httpGetJSONSync(personalSyncBaseURL(app) + "/api/personal/me", session.token);
    if (!reply) return {.error = reply.error().message};
    // Must come before the general check for 400 and above: only a 401 clears the session, while a
    // 500 or a lost connection leaves the user signed in.
    if (reply->status == 401) {
        (void)SavePersonalSession(app, PersonalSession{});
        return {.error = "세션이 만료되었습니다. 다시 로그인해 주세요."};
    }
    if (reply->status >= 400) return {.error = parseErrorBody(reply->body, "조회 실패")};
    const Json me = readJsonOrDiscarded(reply->body);
    if (!me.is_object()) return {.error = "응답 해석 실패"};

    // Read again because the request may have taken seconds; saving the earlier copy could put
    // back a token replaced in the meantime.
    PersonalSession refreshed = GetPersonalSession(app);
    refreshed.email = textMember(me, "email");
    refreshed.name = textMember(me, "name");
    const auto consent = me.find("cloud_ai_consent");
    // The service's answer overrides the local flag, and an absent or non-boolean value switches
    // consent off.
    refreshed.cloudAiConsent = consent != me.end() && consent->is_boolean() && consent->get<bool>();
    (void)SavePersonalSession(app, refreshed);

    return {.success = true,
            .email = textMember(me, "email"),
            .name = textMember(me, "name"),
            .school_name = textMember(me, "school_name"),
            .school_code = textMember(me, "school_code"),
            .school_address = textMember(me, "school_address"),
            .school_region = textMember(me, "school_region"),
            .department = textMember(me, "department"),
            .task_name = textMember(me, "task_name"),
            .grade = wholeMember(me, "grade"),
            .class_num = wholeMember(me, "class_num")};
}

// Purely local: storing an empty session is the signed-out state, and the service is not called.
void PersonalLogout(App& app) { (void)SavePersonalSession(app, PersonalSession{}); }

}  // namespace mv
