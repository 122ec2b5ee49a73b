// The base addresses of the hosted services (sync, admin web, update, student web site), resolved from
// an optional metadata document, its cached copy or the built-in defaults, and the two connectivity
// questions the rest of the program asks (is the current server up, can the cloud AI proxy be reached).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

// This program's version and the User-Agent of its status, metadata and update requests.
inline constexpr const char* kAppVersion = MAROVINTA_VERSION;
inline constexpr const char* kServiceUserAgent = "marovinta-pellarine/" MAROVINTA_VERSION;

// The four base addresses, without a trailing "/".
struct EndpointsSet {
    std::string sync;
    std::string admin;
    std::string update;
    std::string student_web;
};
void to_json(nlohmann::json& j, const EndpointsSet& s);

// The metadata document as served and as cached in the setting `resolved_endpoints`.
struct EndpointMetadata {
    std::int64_t version = 0;
    std::string updated_at;
    EndpointsSet endpoints;
    std::int64_t ttl_seconds = 0;
    std::map<std::string, std::string> min_client;  // informational
};
void to_json(nlohmann::json& j, const EndpointMetadata& m);

// The set App has adopted (App::resolvedEndpoints).
struct ResolvedEndpoints {
    EndpointMetadata metadata;
};

// The deployment's built-in addresses: the single place they are written down.
inline constexpr std::int64_t kDefaultEndpointsTtlSeconds = 900;
EndpointsSet defaultEndpointsSet();
EndpointMetadata defaultEndpointMetadata();

// Each entry trimmed of white space and trailing "/"; an entry left empty takes its default.
EndpointsSet normalizeEndpoints(EndpointsSet set);

// GET the metadata document (4 s); fails on a status other than 200 ("endpoints metadata HTTP %d") or a
// document that does not decode. The result is normalised and carries a positive time to live.
Result<EndpointMetadata> fetchEndpointMetadata(const std::string& url);

// The adopted set: fresh within its time to live, else a fetched one whose version is not lower than the
// known one, else the stale one, the cached copy or the defaults. Never fails.
EndpointMetadata ResolveEndpoints(App& app);

std::string ResolvedSyncURL(App& app);
std::string ResolvedUpdateURL(App& app);
std::string ResolvedAdminURL(App& app);
std::string ResolvedStudentWebURL(App& app);

// The resolved set with `sync` and `update` both replaced by FORCE_SYNC_URL when it is set.
EndpointsSet GetResolvedEndpoints(App& app);

// HEAD apiBase + "/health" (3 s): any answer below 500 counts as online.
bool isOnline(App& app);
// Online, or else the admin web's AI proxy (ADMIN_WEB_BASE_URL) answers below 500 within 3 s.
bool isCloudAIReachable(App& app);

// Start-up task: resolves the endpoints once in the background.
void resolveEndpointsAtStartup(App& app);

// GetResolvedEndpoints and GetSystemStatus.
void registerEndpointOps(OpRegistry& ops, App& app);

}  // namespace mv
