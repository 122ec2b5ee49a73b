// The NEIS school-information API ("/hub/schoolInfo") as a route group on a LoopbackServer: schools found
// by a part of their name, answered in the API's own shapes (hits, no hits, a refused key). Not the
// real service.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace mv::test {

class FakeNeisSchoolInfo {
  public:
    // The only key the fake accepts.
    static constexpr const char *kKey = "test-neis-key";

    struct School {
        std::string name;
        std::string code;
        std::string address;
        std::string region;
    };

    // Adds the route to `server` (before it starts).
    void install(LoopbackServer &server);

    void addSchool(School school);
    // Every later search answers exactly `body` (status 200) instead of searching.
    void answerWith(std::string body);

  private:
    std::mutex mu_;
    std::vector<School> schools_;
    std::optional<std::string> fixed_;
};

} // namespace mv::test
