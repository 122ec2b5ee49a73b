// The bridge inside the real program: texts saved through the program's operations reach a client of
// the bridge, and a foreign page is refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/store/secure_db.hpp"
#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "util/sqlite.hpp"

namespace mv {
namespace {

using test::callOp;

using namespace std::chrono_literals;


// The bridge starts in the background after the program is ready: ask until it answers.
httplib::Result getBridge(int port, const httplib::Headers& headers) {
    for (int attempt = 0;; ++attempt) {
        httplib::Client c("127.0.0.1", port);
        c.set_connection_timeout(1, 0);
        c.set_read_timeout(5, 0);
        auto res = c.Get("/api/neis/opinions?type=behavior", headers);
        if (res || attempt == 100) return res;
        std::this_thread::sleep_for(100ms);
    }
}

TEST(NeisBridgeProcess, ServesTheOpinionsSavedThroughTheProgramToLocalClientsOnly) {
    test::TempHome home;
    const int bridgePort = test::unusedLoopbackPort();
    ASSERT_GT(bridgePort, 0);
    auto env = home.environment();
    env["MAROVINTA_NEIS_BRIDGE_PORT"] = std::to_string(bridgePort);
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());

    // The roster rows go straight into the program's store (the program has created its tables by now).
    {
        auto store = Database::open(home.config() / "Marovinta" / "secure_local.db", secureDBOpenOptions());
        ASSERT_TRUE(store) << store.error().message;
        ASSERT_TRUE((*store)->run("INSERT INTO local_students (id, student_number, name, grade, class_num) VALUES "
                                  "('st-12', 12, '최열둘', 2, 3), ('st-4', 4, '정넷', 2, 3)"));
    }
    EXPECT_EQ(callOp(*program, "SaveOpinionRecord", {"st-12", "책임감이 강하고 <배려>함."}),
              nlohmann::json({{"result", nullptr}}));
    EXPECT_EQ(callOp(*program, "SaveOpinionRecord", {"st-4", "호기심이 많음 & 성실함."}),
              nlohmann::json({{"result", nullptr}}));

    const std::string host = "localhost:" + std::to_string(bridgePort);
    auto res = getBridge(bridgePort, {{"Host", host}});
    ASSERT_TRUE(res) << program->process->output();
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body.find('<'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(res->body),
              nlohmann::json({{{"number", 4}, {"name", "정넷"}, {"text", "호기심이 많음 & 성실함."}},
                              {{"number", 12}, {"name", "최열둘"}, {"text", "책임감이 강하고 <배려>함."}}}));

    auto foreign = getBridge(bridgePort, {{"Host", host}, {"Origin", "https://evil.example"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(foreign->body, "");

    auto rebound = getBridge(bridgePort, {{"Host", "evil.example:" + std::to_string(bridgePort)}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);

    // The interface's own origin is let in.
    const std::string own = "http://127.0.0.1:" + std::to_string(program->port);
    auto fromInterface = getBridge(bridgePort, {{"Host", host}, {"Origin", own}});
    ASSERT_TRUE(fromInterface);
    EXPECT_EQ(fromInterface->status, 200);
    EXPECT_EQ(fromInterface->get_header_value("Access-Control-Allow-Origin"), own);

    // The start line went to standard output, and neither it nor any text reached the log ring.
    const std::string startLine = "[NEIS Bridge] Starting local server on 127.0.0.1:" + std::to_string(bridgePort);
    EXPECT_TRUE(program->process->waitForAnyLine(startLine, 10s).has_value());
    const auto logs = callOp(*program, "GetRecentLogs", nlohmann::json::array());
    const std::string ring = logs.value("result", "");
    EXPECT_EQ(ring.find("[NEIS Bridge]"), std::string::npos);
    EXPECT_EQ(ring.find("책임감"), std::string::npos);
}

TEST(NeisBridgeProcess, APortInUseIsReportedOnceAndTheProgramRunsOn) {
    test::TempHome home;
    const int bridgePort = test::unusedLoopbackPort();
    ASSERT_GT(bridgePort, 0);
    httplib::Server squatter;
    ASSERT_TRUE(squatter.bind_to_port("127.0.0.1", bridgePort));

    auto env = home.environment();
    env["MAROVINTA_NEIS_BRIDGE_PORT"] = std::to_string(bridgePort);
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());
    // The bridge starts in the background, so its error may come before the ready line.
    const auto error = program->process->waitForAnyLine("[NEIS Bridge] Local server error:", 10s);
    ASSERT_TRUE(error.has_value()) << program->process->output();
    EXPECT_NE(error->find("127.0.0.1:" + std::to_string(bridgePort)), std::string::npos) << *error;
    EXPECT_NE(error->find("in use"), std::string::npos) << *error;
    EXPECT_EQ(callOp(*program, "GetOpinionRecords", nlohmann::json::array()), nlohmann::json({{"result", nlohmann::json::array()}}));
}

}  // namespace
}  // namespace mv
