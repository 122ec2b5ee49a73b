/*
 * Sends both reset steps through one helper, post, which turns a transport failure, a refusal or a
 * success into the same BasicAPIResponse. The two public functions differ only in path, JSON body
 * and fallback text, and share no state, so the code and e-mail must be passed again in the second
 * step.
 */
#include "accounts/password_reset.hpp"

#include <optional>

#include "core/startup/app.hpp"
#include "util/http.hpp"
#include "util/log.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kResetTimeout = 5s;

BasicAPIResponse post(App &app, const char *path, const Json &body, const char *fallback) {
    auto request = http::jsonRequest("POST", app.state().apiBase + path, body);
    request.timeout = kResetTimeout;
    const auto reply = http::send(request);
    if (!reply) {
        // The transport detail goes to the log; the caller gets a general text.
        logLine("[Auth] password reset request failed: {}", reply.error().message);
        return {.error = "서버에 연결할 수 없습니다"};
    }
    // An array or bare string counts as an empty object, so both lookups miss: status 200 then
    // gives ok with an empty message, any other status gives `fallback`.
    Json parsed = reply->json();
    if (!parsed.is_object())
        parsed = Json::object();
    // The type is checked first because get<std::string> throws on a number or null.
    const auto text = [&parsed](const char *key) -> std::optional<std::string> {
        const auto it = parsed.find(key);
        if (it == parsed.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    if (reply->status == 200)
        return {.ok = true, .message = text("message").value_or("")};
    // An `error` that is text is the server's word, even when empty; anything else gets ours.
    return {.error = text("error").value_or(fallback)};
}

} // namespace

void to_json(Json &j, const BasicAPIResponse &r) {
    j = Json{{"ok", r.ok}};
    if (!r.message.empty())
        j["message"] = r.message;
    if (!r.error.empty())
        j["error"] = r.error;
}

BasicAPIResponse ForgotPassword(App &app, std::string_view email) {
    return post(app, "/api/auth/forgot-password", Json{{"email", email}}, "비밀번호 초기화 요청 실패");
}

BasicAPIResponse ResetPassword(App &app, std::string_view email, std::string_view code,
                               std::string_view newPassword) {
    return post(app, "/api/auth/reset-password",
                Json{{"email", email}, {"code", code}, {"new_password", newPassword}},
                "비밀번호 재설정 실패");
}

} // namespace mv
