// The sync service's endpoint metadata, system status, student-PIN (reset, removal and status, kept per
// school) and curriculum routes, as a route group on a
// LoopbackServer (other route groups of the same service, such as the personal-account routes, can share
// the server). A test scripts each path's status, body and delay; unscripted paths answer as a healthy
// service would.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace mv::test {

// Where the fake serves the endpoint metadata document (ENDPOINTS_METADATA_URL = base + this).
inline constexpr const char* kFakeMetadataPath = "/config/endpoints.json";

class FakeSyncScript {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::chrono::milliseconds delay{0};
    };

    // The documents served with status 200 while their path is not scripted otherwise.
    void setMetadata(nlohmann::json document);
    void setStatus(nlohmann::json document);

    // Every request to `path` answers `reply` from now on (until `clear`).
    void script(const std::string& path, Reply reply);
    void clear(const std::string& path);

    // The scripted reply of `path`, else the default one.
    Reply replyFor(const std::string& path) const;

    // Device registrations by school code (student key grade_class_number_name → registered), as the
    // unscripted PIN status route answers them. A reset registers the student, a device removal
    // unregisters it.
    void setPinStatus(const std::string& schoolCode, nlohmann::json status);
    void markPin(const nlohmann::json& pinCallBody, bool registered);

private:
    mutable std::mutex mu_;
    nlohmann::json metadata_;
    nlohmann::json status_;
    std::map<std::string, Reply> scripted_;
    std::map<std::string, nlohmann::json> pins_;
};

// Adds the routes to `server` (before it starts). `script` must outlive the server.
void addSyncServiceRoutes(LoopbackServer& server, FakeSyncScript& script);

// Only the curriculum routes ("/api/sync/curriculum/standards" and "/levels", the fixed data set of
// fake_curriculum.hpp unless scripted), for a server that serves other route groups of the service.
void addCurriculumRoutes(LoopbackServer& server, FakeSyncScript& script);

// Starts `server` and returns once it accepts: a server stopped before its thread is listening would
// miss the stop and keep the test waiting for ever.
void startServing(LoopbackServer& server);

}  // namespace mv::test
