/*
 * Picks the address and its matching credential together from the app mode, and hands back a
 * request the caller still has to send. The public functions all ask currentMode before they read
 * a session, a variable or a server address. In personal mode, consent lives in the stored
 * PersonalSession, which SetCloudAIConsent changes only after the service has accepted the new
 * value.
 */
#include "accounts/ai_proxy.hpp"

#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "accounts/personal_cloud.hpp"
#include "core/startup/app.hpp"
#include "core/services/endpoints.hpp"
#include "core/store/settings.hpp"

namespace mv {

namespace {

constexpr const char* kNoPersonalAccount = "로그인된 개인 계정이 없습니다";

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// An empty mode means it has not been loaded yet, so it is loaded before the state is read.
std::string currentMode(App& app) {
    if (app.state().appMode.empty()) loadAppMode(app);
    return app.state().appMode;
}

}  // namespace

Result<http::Request> buildAIProxyRequest(App& app, const CancelHandle& cancel, std::string body) {
    http::Request request{.method = "POST"};
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = std::move(body);
    request.cancel = cancel;

    if (currentMode(app) == "personal") {
        const PersonalSession session = GetPersonalSession(app);
        if (session.token.empty()) return fail(kNoPersonalAccount);
        request.url = personalSyncBaseURL(app) + "/api/personal/ai/proxy/chat";
        request.bearer = session.token;
    } else {
        const std::string adminBase = envText("ADMIN_WEB_BASE_URL");
        const std::string adminKey = envText("SCHOOL_SYNC_API_KEY");
        const AppState state = app.state();
        // The admin web needs both variables set; isOnline is asked only then, because && stops at
        // the first false.
        if (!adminBase.empty() && !adminKey.empty() && !isOnline(app)) {
            request.url = adminBase + "/api/ai/proxy/chat";
            request.bearer = adminKey;
        } else {
            request.url = state.apiBase + "/api/ai/proxy/chat";
            request.bearer = state.authToken;
        }
    }
    // Catches an unset base: an empty apiBase leaves "/api/ai/proxy/chat", which has no scheme and
    // fails here instead of at sending.
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
        return fail("invalid AI proxy address");
    return request;
}

bool GetCloudAIConsent(App& app) {
    if (currentMode(app) != "personal") return true;
    return GetPersonalSession(app).cloudAiConsent;
}

Status SetCloudAIConsent(App& app, bool consent) {
    if (currentMode(app) != "personal") return fail("학교 모드에서는 학교 관리자가 동의를 관리합니다");
    const PersonalSession session = GetPersonalSession(app);
    if (session.token.empty()) return fail(kNoPersonalAccount);
    const auto reply = MV_TRY(httpPostJSONSync(personalSyncBaseURL(app) + "/api/personal/ai/cloud-consent",
                                               nlohmann::json{{"consent", consent}}, session.token));
    if (reply.status >= 400) return fail(parseErrorBody(reply.body, "동의 설정 실패"));
    // Read again after the request, so only the consent flag differs from what is stored now.
    PersonalSession updated = GetPersonalSession(app);
    updated.cloudAiConsent = consent;
    (void)SavePersonalSession(app, updated);
    return {};
}

}  // namespace mv
