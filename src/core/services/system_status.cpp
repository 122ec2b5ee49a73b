/*
 * Reads the sync service's status and decides whether this program must update itself.
 * fetchSystemStatus does the request and strict outer checks, then decodeStatus reads the members
 * leniently. GetSystemStatus turns failures into an empty record, while checkSystemStatusAndAct
 * keeps them apart as an outcome, leaves personal mode alone and otherwise applies
 * shouldForceTeacherUpdate before handing over to the updater.
 */
#include "core/services/system_status.hpp"

#include <thread>

#include "accounts/updater.hpp"
#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "util/http.hpp"
#include "util/json_fields.hpp"
#include "util/log.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The standard reason phrases, as the failure text names the status by its phrase.
std::string_view reasonPhrase(long status) {
    // A code that is not listed gives an empty phrase and the caller prints the number instead, so
    // 418 reads "system status HTTP 418". 200 needs no entry because the caller handles it before
    // asking.
    switch (status) {
    case 100:
        return "Continue";
    case 101:
        return "Switching Protocols";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 413:
        return "Request Entity Too Large";
    case 415:
        return "Unsupported Media Type";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return {};
    }
}

// The status is informational apart from its two maps, so members of an unexpected type are read as
// absent rather than making the whole document unreadable.
SystemStatusResponse decodeStatus(const Json& j) {
    // `j` must be an object; fetchSystemStatus checks that before calling.
    SystemStatusResponse s;
    s.status = textMember(j, "status");
    s.role = textMember(j, "role");
    s.service = textMember(j, "service");
    s.server_version = textMember(j, "server_version");
    s.time = textMember(j, "time");
    // A missing or non-integer version leaves the field at 0.
    if (const auto it = j.find("active_endpoints_version"); it != j.end() && it->is_number_integer())
        s.active_endpoints_version = it->get<std::int64_t>();
    if (const auto it = j.find("min_client_versions"); it != j.end() && it->is_object()) {
        for (const auto& [key, value] : it->items())
            if (value.is_string()) s.min_client_versions[key] = value.get<std::string>();
    }
    if (const auto it = j.find("client_action"); it != j.end() && it->is_object()) {
        for (const auto& [key, value] : it->items()) {
            // One malformed entry is dropped without losing the actions of the other clients.
            if (!value.is_object()) continue;
            s.client_action[key] = ClientActionStatus{
                textMember(value, "mode"), textMember(value, "manifest"), textMember(value, "message")};
        }
    }
    return s;
}

}  // namespace

// "mode" is written even when empty, while "manifest" and "message" appear only when they hold
// text, so readers must allow for their absence.
void to_json(Json& j, const ClientActionStatus& s) {
    j = Json{{"mode", s.mode}};
    if (!s.manifest.empty()) j["manifest"] = s.manifest;
    if (!s.message.empty()) j["message"] = s.message;
}

void to_json(Json& j, const SystemStatusResponse& s) {
    j = Json{{"status", s.status},
             {"role", s.role},
             {"service", s.service},
             {"server_version", s.server_version},
             {"min_client_versions", Json(s.min_client_versions)},
             {"client_action", Json(s.client_action)},
             {"active_endpoints_version", s.active_endpoints_version},
             {"time", s.time}};
}

// `base` must come without a trailing "/", as the path is simply appended.
Result<SystemStatusResponse> fetchSystemStatus(const std::string& base) {
    http::Request request;
    request.url = base + "/api/v1/system/status";
    request.headers.emplace_back("User-Agent", kServiceUserAgent);
    request.timeout = 4s;
    const http::Response response = MV_TRY(http::send(request));
    if (response.status != 200) {
        const std::string_view phrase = reasonPhrase(response.status);
        return fail("system status HTTP " +
                    (phrase.empty() ? std::to_string(response.status) : std::string(phrase)));
    }
    const Json body = response.json();
    if (!body.is_object()) return fail("system status: the answer is not a JSON object");
    return decodeStatus(body);
}

// Failures are logged and not passed on; the caller sees only a record with empty texts and maps
// and version 0.
SystemStatusResponse GetSystemStatus(App& app) {
    auto status = fetchSystemStatus(ResolvedSyncURL(app));
    if (!status) {
        logLine("[SystemStatus] status request failed: {}", status.error().message);
        return {};
    }
    return *status;
}

bool shouldForceTeacherUpdate(const SystemStatusResponse& status, std::string_view currentVersion) {
    // An explicit demand is tested first and is enough by itself, even when no minimum version is
    // given. Other modes fall through to the version comparison.
    if (const auto it = status.client_action.find(kStatusClientKey);
        it != status.client_action.end() && it->second.mode == "force-update")
        return true;
    const auto minimum = status.min_client_versions.find(kStatusClientKey);
    if (minimum == status.min_client_versions.end() || minimum->second.empty()) return false;
    // The comparison is strict: a minimum of 2.1.0 forces an update on 2.0.9 but not on 2.1.0
    // itself.
    return semverIsNewer(minimum->second, currentVersion);
}

StatusCheckOutcome checkSystemStatusAndAct(App& app,
                                           const std::function<void(const SystemStatusResponse&)>& forceUpdate) {
    // The request comes before the mode check, so a failed one yields Unavailable in personal mode
    // too.
    auto status = fetchSystemStatus(ResolvedSyncURL(app));
    if (!status) {
        logLine("[SystemStatus] 상태 폴링 건너뜀: {}", status.error().message);
        return StatusCheckOutcome::Unavailable;
    }
    // Personal mode leaves before the rule is evaluated, so even an explicit "force-update" does
    // not start the updater here.
    if (GetAppMode(app) == "personal") {
        logLine("[SystemStatus] personal 모드 — 강제 업데이트 분기 제외(연성 안내는 프런트 처리)");
        return StatusCheckOutcome::PersonalMode;
    }
    if (!shouldForceTeacherUpdate(*status)) return StatusCheckOutcome::NothingToDo;

    const auto minimum = status->min_client_versions.find(kStatusClientKey);
    // `minimum` points into *status, so it must be used before the status is moved into the thread
    // below. It may be the end iterator when the update was demanded through client_action alone.
    logLine("[SystemStatus] 교사앱 강제 업데이트 조건 충족(server_version={}, min={}) — 업데이트 엔진에 위임",
            status->server_version, minimum == status->min_client_versions.end() ? "" : minimum->second);
    // A supplied callback runs on the calling thread and finishes before the function returns. The
    // default path gives the new thread its own status, because the local one ends with this call.
    if (forceUpdate)
        forceUpdate(*status);
    else
        std::thread([&app, s = std::move(*status)] { forceUpdateFromStatus(app, s); }).detach();
    return StatusCheckOutcome::ForcedUpdate;
}

// Only the demand itself matters here: CheckForUpdate receives none of the status's versions or
// manifest.
void forceUpdateFromStatus(App& app, const SystemStatusResponse&) { CheckForUpdate(app); }

}  // namespace mv
