// The student web site's assignment routes that the teacher's pages call, as a route group on a
// LoopbackServer (browser tests serve it beside the sync service).
//
// POST "/api/assignments" with a JSON object holding a text `title` creates a draft and answers 201
// {"id", "status": "draft"}; POST "/api/assignments/<id>/publish" with {"publish": true} publishes it and
// answers 200 {"id", "status": "published"}, 404 for an unknown id. Both want a bearer token (any
// non-empty one: the site trusts the accounts that issue them) and answer 401 {"error"} without one.
// The pages call from their own origin, so the routes answer the browsers' preflight too.
// GET "/__fake/assignments" gives back every assignment with its body and status, for tests;
// POST "/__fake/assignments/refuse" with {"refuse": true} makes every call answer 401 (a sign-in the site
// no longer accepts) until it is sent again with false.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace mv::test {

class FakeStudentWeb {
public:
    struct Assignment {
        std::string id;
        nlohmann::json body;
        std::string status;  // "draft" or "published"
        int publishCalls = 0;
    };

    // Adds the routes to `server`, before it starts. The site must outlive the server.
    void install(LoopbackServer& server);

    std::vector<Assignment> assignments() const;

private:
    mutable std::mutex mu_;
    std::vector<Assignment> assignments_;
    bool refuse_ = false;
};

}  // namespace mv::test
