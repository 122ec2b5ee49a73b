// School sign-in, the offline queue and the offline login inside the real program, against a fake school
// server that is stopped and started again on the same port.
#include <gtest/gtest.h>

#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_school_server.hpp"
#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using test::callOp;
using test::okResult;

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The fixture starts a fake school server and the real program, and points the program at the
// server's address. Each test signs in online first, which gives the token and fills the offline
// login cache, and then stops the server to see what still works. The queue test goes on to start
// a second server on the same port and compares the requests recorded there with the queued calls.
class OfflineProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        school.addAccount(
            {.email = "kim@school.kr", .password = "pw-1234", .name = "김교사", .schoolCode = "S100"});
        school.install(server);
        // The port is known only once the server runs, so the base address is set after this.
        server.start();
        program = test::startHeadless(home.environment(), home.tmp());
        ASSERT_TRUE(program.has_value());
        okResult(callOp(*program, "SetAppMode", {"school"}));
        // The added slash must be dropped by the program: GetAPIBase is later expected to return
        // the address without it.
        okResult(callOp(*program, "SetAPIBase", {server.baseUrl() + "/"}));
    }

    // A refused sign-in still arrives as a result, with success and error inside it, so okResult
    // serves both outcomes.
    Json login(const char *password = "pw-1234") {
        return okResult(callOp(*program, "Login", {"kim@school.kr", password}));
    }

    // Members are destroyed in reverse order: the program ends first, then the server it calls,
    // then the school whose handlers that server uses, and the home folder last.
    test::TempHome home;
    test::FakeSchoolServer school;
    test::LoopbackServer server;
    std::optional<test::HeadlessProgram> program;
};

TEST_F(OfflineProcess, LoginSetsTheTokenAndTheAccountCanSignInOfflineLater) {
    EXPECT_EQ(okResult(callOp(*program, "GetAPIBase")), server.baseUrl());
    EXPECT_EQ(okResult(callOp(*program, "CheckConnection")), true);
    const Json online = login();
    ASSERT_EQ(online.value("success", false), true) << online.dump();
    EXPECT_EQ(online.at("user_name"), "김교사");
    EXPECT_EQ(online.at("school_code"), "S100");
    const std::string token = online.at("token");
    EXPECT_EQ(okResult(callOp(*program, "GetToken")), token);
    EXPECT_EQ(okResult(callOp(*program, "IsLoggedIn")), true);

    const std::string logs = okResult(callOp(*program, "GetRecentLogs"));
    EXPECT_EQ(logs.find(token), std::string::npos);
    EXPECT_EQ(logs.find("pw-1234"), std::string::npos);

    server.stop();
    // Signing out happens with the server already down, so it must work without it. It clears the
    // session token but must leave the cached login, which is needed below.
    okResult(callOp(*program, "Logout"));
    EXPECT_EQ(okResult(callOp(*program, "CheckConnection")), false);
    EXPECT_EQ(login("wrong").at("error"), "오프라인 모드에서는 연결이 끊어지기 전 성공했던 계정으로만 "
                                          "로그인할 수 있습니다 (아이디/비밀번호 불일치)");
    EXPECT_EQ(okResult(callOp(*program, "GetToken")), "");

    const Json offline = login();
    EXPECT_EQ(offline.value("success", false), true) << offline.dump();
    EXPECT_EQ(offline.value("is_offline", false), true);
    EXPECT_EQ(offline.at("user_name"), "김교사");
    // No server could have issued a new token, so this is the one cached at the online sign-in.
    EXPECT_EQ(okResult(callOp(*program, "GetToken")), token);
}

TEST_F(OfflineProcess, CallsQueuedWhileTheServerIsDownGoOutInOrderWhenItIsBack) {
    const std::string token = login().at("token");
    // Read while the server still runs, because the program keeps this address and the second
    // server must answer there.
    const int port = server.port();
    server.stop();

    okResult(callOp(*program, "QueueOfflineAction",
              {"POST", "/api/core/users/add-student", R"({"name":"하나","number":1})"}));
    okResult(callOp(*program, "QueueOfflineAction",
              {"PUT", "/api/core/users/srv-1", R"({"name":"둘","number":2})"}));
    okResult(callOp(*program, "QueueOfflineAction",
              {"DELETE", "/api/core/users/students-by-class?grade=3&class_num=2", ""}));
    EXPECT_EQ(callOp(*program, "QueueOfflineAction", {"GET", "/api/core/users", ""}).value("error", ""),
              "허용되지 않는 요청 방식입니다 (POST, PUT, DELETE만 가능합니다)");
    okResult(callOp(*program, "SyncOfflineData"));
    // The refused GET is not counted, and a failed replay must leave all three calls in the queue.
    EXPECT_EQ(okResult(callOp(*program, "GetQueueLength")), 3) << "nothing reaches a server that is down";

    // A new server has its own record of requests, so the sign-in made at the first one does not
    // appear in it.
    test::LoopbackServer back;
    school.install(back);
    back.start(port);
    okResult(callOp(*program, "SyncOfflineData"));
    // The program's own loop may have been replaying at that moment; then the queue empties with it.
    Json length;
    // 200 rounds of 100 ms give the queue at least 20 seconds to empty before the test fails.
    for (int i = 0; i < 200; ++i) {
        length = okResult(callOp(*program, "GetQueueLength"));
        if (length == 0)
            break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(length, 0);

    std::vector<test::RecordedRequest> roster;
    for (auto &r : back.requests())
        if (r.path.starts_with("/api/core/users"))
            roster.push_back(std::move(r));
    // Exactly three also shows that the explicit sync and the program's own loop did not send a
    // call twice. The indexes below rely on this size.
    ASSERT_EQ(roster.size(), 3u) << "each call once";
    EXPECT_EQ(roster[0].method, "POST");
    EXPECT_EQ(Json::parse(roster[0].body), (Json{{"name", "하나"}, {"number", 1}}));
    EXPECT_EQ(roster[1].method, "PUT");
    EXPECT_EQ(roster[1].path, "/api/core/users/srv-1");
    EXPECT_EQ(roster[2].method, "DELETE");
    // The query was queued as part of the path and must arrive as a real query, not as escaped
    // path text.
    EXPECT_EQ(roster[2].query, "grade=3&class_num=2");
    for (const auto &r : roster)
        EXPECT_EQ(r.headers.at("Authorization"), "Bearer " + token);
    back.stop();
}

} // namespace
} // namespace mv
