// The admin web's routes the interface reads, as a route group on a LoopbackServer. Each group installs
// only its own routes, so more of the admin web can share the server.
#pragma once

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace mv::test {

// GET "/api/announcements/active" → {"announcements": [...]}, the list a test sets (empty at first);
// the page's `school_code` query is recorded by the server like every request. POST
// "/__fake/announcements" with a JSON list replaces the list (browser tests).
class FakeAnnouncements {
public:
    void set(nlohmann::json list);
    void installAnnouncementRoutes(LoopbackServer& server);

private:
    std::mutex mu_;
    nlohmann::json list_ = nlohmann::json::array();
};

}  // namespace mv::test
