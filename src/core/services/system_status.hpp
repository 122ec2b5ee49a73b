// The sync service's system status, the rule that turns it into a forced update of this program, and
// the start-up check that acts on it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/services/endpoints.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// This program's key in the status's per-client maps.
inline constexpr const char* kStatusClientKey = "pellarine";

struct ClientActionStatus {
    std::string mode;  // "force-update", "soft-notify", ...
    std::string manifest;
    std::string message;
};
void to_json(nlohmann::json& j, const ClientActionStatus& s);

struct SystemStatusResponse {
    std::string status;
    std::string role;
    std::string service;
    std::string server_version;
    std::map<std::string, std::string> min_client_versions;
    std::map<std::string, ClientActionStatus> client_action;
    std::int64_t active_endpoints_version = 0;
    std::string time;
};
void to_json(nlohmann::json& j, const SystemStatusResponse& s);

// GET base + "/api/v1/system/status" (4 s). Any status but 200 fails with "system status HTTP " and the
// status's reason phrase; a body that is not a JSON object fails too.
Result<SystemStatusResponse> fetchSystemStatus(const std::string& base);

// GetSystemStatus: the status from the sync base; an empty record on any failure.
SystemStatusResponse GetSystemStatus(App& app);

// True when the service asks this client to "force-update", or names a minimum version for it that is
// newer than `currentVersion` (major, minor, patch as integers; one leading "v" ignored).
bool shouldForceTeacherUpdate(const SystemStatusResponse& status,
                              std::string_view currentVersion = kAppVersion);

// What the start-up check did.
enum class StatusCheckOutcome { Unavailable, PersonalMode, NothingToDo, ForcedUpdate };

// Start-up task: reads the status once; outside personal mode a forced-update demand hands over to the
// updater (in the background). `forceUpdate` replaces that hand-over (tests record it instead).
StatusCheckOutcome checkSystemStatusAndAct(
    App& app, const std::function<void(const SystemStatusResponse&)>& forceUpdate = {});

// The updater's entry for an update the service demands: a check of the start-up kind, whose newer
// version is downloaded and installed without asking.
void forceUpdateFromStatus(App& app, const SystemStatusResponse& status);

}  // namespace mv
