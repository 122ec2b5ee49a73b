/*
 * Serves the sync routes from one mutex-guarded script that a test can edit while the server runs.
 * A handler asks replyFor for its path and gets a scripted reply if there is one, else a stored
 * document or a built-in default. The reply comes back as a copy, so the delay and the writing
 * happen outside the lock. PIN posts go the same way and, after a 200, also write the student into
 * the per-school map that the PIN status route reads back.
 */
#include "fakes/fake_sync_service.hpp"

#include <thread>

#include "fakes/fake_curriculum.hpp"

namespace mv::test {

namespace {

using Json = nlohmann::json;

Json defaultMetadata() {
    return Json{{"version", 1},
                {"updated_at", "2026-03-01T00:00:00Z"},
                {"endpoints",
                 {{"sync", "https://sync.example"},
                  {"admin", "https://admin.example"},
                  {"update", "https://update.example"},
                  {"student_web", "https://student.example"}}},
                {"ttl_seconds", 900}};
}

Json defaultStatus() {
    return Json{{"status", "ok"},
                {"role", "primary"},
                {"service", "sync"},
                {"server_version", "v1.0.23"},
                {"min_client_versions", {{"pellarine", "v1.0.0"}, {"personal-app", "v1.0.0"}}},
                {"client_action", Json::object()},
                {"active_endpoints_version", 1},
                {"time", "2026-03-05T01:02:03Z"}};
}

}  // namespace

void FakeSyncScript::setMetadata(Json document) {
    std::lock_guard lock(mu_);
    metadata_ = std::move(document);
}

void FakeSyncScript::setStatus(Json document) {
    std::lock_guard lock(mu_);
    status_ = std::move(document);
}

// The key is the exact request path without its query string. Scripting a path twice keeps the
// later reply.
void FakeSyncScript::script(const std::string& path, Reply reply) {
    std::lock_guard lock(mu_);
    scripted_[path] = std::move(reply);
}

void FakeSyncScript::clear(const std::string& path) {
    std::lock_guard lock(mu_);
    scripted_.erase(path);
}

// The first match wins, so a scripted reply also hides the registrations kept in pins_.
FakeSyncScript::Reply FakeSyncScript::replyFor(const std::string& path) const {
    std::lock_guard lock(mu_);
    if (const auto it = scripted_.find(path); it != scripted_.end()) return it->second;
    // A null document counts as unset, so setMetadata(nullptr) brings the default back; setStatus
    // works the same way.
    if (path == kFakeMetadataPath)
        return {200, (metadata_.is_null() ? defaultMetadata() : metadata_).dump(), {}};
    if (path == "/api/v1/system/status")
        return {200, (status_.is_null() ? defaultStatus() : status_).dump(), {}};
    if (path == "/api/sync/curriculum/standards") {
        // Built on the first request and kept for the whole process, so later requests don't dump
        // the list again.
        static const std::string standards = fakeCurriculumStandards().dump();
        return {200, standards, {}};
    }
    if (path == "/api/sync/curriculum/levels") {
        static const std::string levels = fakeCurriculumLevels().dump();
        return {200, levels, {}};
    }
    // A path ending in "/status/S01" looks up "S01". A school with no entry still answers 200,
    // with an empty status object.
    if (constexpr std::string_view prefix = "/api/sync/student/pin/status/"; path.starts_with(prefix)) {
        const auto pins = pins_.find(path.substr(prefix.size()));
        return {200, Json{{"ok", true}, {"status", pins == pins_.end() ? Json::object() : pins->second}}.dump(), {}};
    }
    // The PIN reset and delete paths end up here when unscripted; this 200 is what lets pinCall go
    // on to markPin.
    return {200, R"({"success":true})", {}};
}

// Replaces the school's whole map, including entries that markPin wrote earlier.
void FakeSyncScript::setPinStatus(const std::string& schoolCode, Json status) {
    std::lock_guard lock(mu_);
    pins_[schoolCode] = std::move(status);
}

// With school_code "S01", grade 3, class_num 2, number 15 and name "Kim", this sets
// pins_["S01"]["3_2_15_Kim"]. A number that is missing or sent as a string becomes "0", and
// missing text becomes empty, so an incomplete body still writes an entry.
void FakeSyncScript::markPin(const Json& body, bool registered) {
    // A body that failed to parse arrives as a discarded value, which is not an object, and leaves
    // the map alone.
    if (!body.is_object()) return;
    const auto number = [&](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_number_integer() ? std::to_string(it->get<long long>()) : std::string("0");
    };
    const auto text = [&](const char* key) {
        const auto it = body.find(key);
        return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::lock_guard lock(mu_);
    Json& map = pins_[text("school_code")];
    // A new school starts as null, and setPinStatus may have stored an array or a scalar, on which
    // a string key would throw.
    if (!map.is_object()) map = Json::object();
    // A removal stores false and keeps the key, so the status route still lists the student.
    map[number("grade") + "_" + number("class_num") + "_" + number("number") + "_" + text("name")] = registered;
}

namespace {

// `contentType` "application/json" lets httplib compress the body for a client that accepts it (ours
// does); with brotli at its highest quality that costs seconds for the curriculum lists, so those are
// sent as they are, with the charset named.
httplib::Server::Handler scriptedReplies(FakeSyncScript& script, const char* contentType = "application/json") {
    // Only the pointer to contentType is captured, so callers must pass a string literal or one
    // that lives as long as the route.
    return [&script, contentType](const httplib::Request& req, httplib::Response& res) {
        const FakeSyncScript::Reply reply = script.replyFor(req.path);
        // replyFor has already released the lock, so other paths can be answered and scripted
        // during the delay.
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        res.status = reply.status;
        res.set_content(reply.body, contentType);
    };
}

}  // namespace

void addCurriculumRoutes(LoopbackServer& server, FakeSyncScript& script) {
    server.http().Get("/api/sync/curriculum/standards", scriptedReplies(script, "application/json; charset=utf-8"));
    server.http().Get("/api/sync/curriculum/levels", scriptedReplies(script, "application/json; charset=utf-8"));
}

void addSyncServiceRoutes(LoopbackServer& server, FakeSyncScript& script) {
    const auto serve = scriptedReplies(script);
    server.http().Get(kFakeMetadataPath, serve);
    server.http().Get("/api/v1/system/status", serve);
    // A PIN call that succeeds changes the school's registrations the status route answers.
    const auto pinCall = [&script, serve](bool registered) {
        return [&script, serve, registered](const httplib::Request& req, httplib::Response& res) {
            // Runs first because it sets res.status: a reset scripted as 500 leaves the
            // registrations unchanged. The map is updated before the handler returns, and httplib
            // writes the answer after that, so a client that has its answer sees the change in its
            // next status call.
            serve(req, res);
            if (res.status == 200) script.markPin(Json::parse(req.body, nullptr, false), registered);
        };
    };
    server.http().Post("/api/sync/student/pin/reset", pinCall(true));
    server.http().Post("/api/sync/student/pin/delete", pinCall(false));
    addCurriculumRoutes(server, script);
    server.http().Get(R"(/api/sync/student/pin/status/([^/]+))", serve);
}

void startServing(LoopbackServer& server) {
    server.start();
    while (!server.http().is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace mv::test
