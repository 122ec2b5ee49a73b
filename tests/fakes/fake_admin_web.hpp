// The admin web's routes that the program's pages call, as route groups on a LoopbackServer.
//
// Feedback ("/api/feedback", "/api/feedback/mine"): every report is kept; the fake's operator answers it
// at once (status "reviewing" and a fixed note), so the page's list shows an answer right after sending.
// GET "/__fake/feedback" gives back every received body, for tests to check what left the program.
//
// Announcements ("/api/announcements/active"): the list a test sets.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace mv::test {

class FakeFeedbackDesk {
public:
    static constexpr const char* kAnswer = "확인했습니다. 다음 업데이트에서 고치겠습니다.";

    // Adds the feedback routes (and an answer to the browsers' preflight for them) to `server`, before
    // it starts. The desk must outlive the server.
    void install(LoopbackServer& server);

    // The bodies received so far, oldest first.
    std::vector<nlohmann::json> received() const;

private:
    mutable std::mutex mu_;
    std::vector<nlohmann::json> reports_;
    std::vector<std::string> receivedAt_;  // beside each report
};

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
