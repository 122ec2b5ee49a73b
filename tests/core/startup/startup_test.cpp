// The real program, started headless in a temporary home.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;

// Posts an empty argument list to one operation. The caller passes all headers itself, so a test
// can leave out the token or add a foreign origin. The result is false when no answer came at all,
// which is why callers check it before reading the status.
httplib::Result callOp(const test::HeadlessProgram& p, const std::string& op, httplib::Headers headers) {
    httplib::Client c("127.0.0.1", p.port);
    c.set_read_timeout(10, 0);
    return c.Post("/api/op/" + op, headers, "[]", "application/json");
}

TEST(Startup, ServesTheInterfaceAndItsOperationsToTokenHoldersOnly) {
    test::TempHome home;
    // Works in the home's temporary directory, which holds no .env file; the note checked below
    // depends on that.
    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program.has_value());

    auto logs = callOp(*program, "GetRecentLogs", {{"X-Marovinta-Token", program->token}});
    ASSERT_TRUE(logs);
    ASSERT_EQ(logs->status, 200);
    std::string text = nlohmann::json::parse(logs->body).at("result");
    EXPECT_NE(text.find("Note: .env file not found or error loading, relying on system env vars.\n"), std::string::npos);
    // The knowledge index is opened once the first answer is out.
    for (int i = 0; i < 100 && text.find("[RAG]") == std::string::npos; ++i) {
        // Asks again every 50 ms, at most 100 times, so the index gets about five seconds to show
        // up in the log.
        std::this_thread::sleep_for(50ms);
        auto again = callOp(*program, "GetRecentLogs", {{"X-Marovinta-Token", program->token}});
        ASSERT_TRUE(again);
        text = nlohmann::json::parse(again->body).at("result");
    }
    EXPECT_NE(text.find("[RAG]"), std::string::npos);
    // The token went to standard output only, never into the log ring.
    EXPECT_EQ(text.find(program->token), std::string::npos);

    auto version = callOp(*program, "GetAppVersion", {{"X-Marovinta-Token", program->token}});
    ASSERT_TRUE(version);
    EXPECT_EQ(nlohmann::json::parse(version->body).at("result"), "v1.0.23");

    auto noToken = callOp(*program, "GetRecentLogs", {});
    ASSERT_TRUE(noToken);
    // 401 answers a missing token. The next request carries the right token but comes from another
    // origin and gets 403, so the token alone doesn't open the interface to other pages.
    EXPECT_EQ(noToken->status, 401);
    auto evil = callOp(*program, "GetRecentLogs", {{"X-Marovinta-Token", program->token}, {"Origin", "http://evil.example"}});
    ASSERT_TRUE(evil);
    EXPECT_EQ(evil->status, 403);

    httplib::Client c("127.0.0.1", program->port);
    // The page itself is served without a token; only the operations ask for one.
    auto page = c.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
}

TEST(Startup, ASecondLaunchLeavesTheFirstAloneAndEnds) {
    test::TempHome home;
    auto first = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(first.has_value());

    // Shares the first program's home, which makes it a second launch. It must end by itself with
    // code 0 and never print the ready line.
    test::ChildProcess second(MV_BINARY, {"--headless"}, home.environment(), home.tmp());
    EXPECT_EQ(second.wait(20s), 0);
    EXPECT_EQ(second.output().find("marovinta ready:"), std::string::npos) << second.output();

    // The first one still answers.
    auto res = callOp(*first, "GetRecentLogs", {{"X-Marovinta-Token", first->token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);

    // Another home is another teacher: that launch starts normally.
    test::TempHome other;
    auto third = test::startHeadless(other.environment(), other.tmp());
    EXPECT_TRUE(third.has_value());
}

TEST(Startup, ReadsDotEnvWithoutOverridingTheEnvironment) {
    test::TempHome home;
    const auto work = home.root() / "work";
    std::filesystem::create_directories(work);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the program starts.
    std::ofstream(work / ".env") << "MAROVINTA_PROBE=from-file\nHOME=/nowhere\n";
    // The program starts in the directory that holds the .env file, since it is looked up there.
    auto program = test::startHeadless(home.environment(), work);
    ASSERT_TRUE(program.has_value());
    auto logs = callOp(*program, "GetRecentLogs", {{"X-Marovinta-Token", program->token}});
    ASSERT_TRUE(logs);
    // The missing note is the sign that the file was found and read.
    EXPECT_EQ(logs->body.find("Note: .env file not found"), std::string::npos);
    // HOME was already set, so the file's value lost: the autostart entry lands in the temporary home.
    for (int i = 0; i < 100 && !std::filesystem::exists(home.config() / "autostart" / "MarovintaTeacher.desktop"); ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(std::filesystem::exists(home.config() / "autostart" / "MarovintaTeacher.desktop"));
}

// The background tasks wait for the first answer, but a run that no page opens still does them.
TEST(Startup, WritesTheAutostartEntryEvenWhenNothingIsAsked) {
    test::TempHome home;
    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program.has_value());
    const auto entry = home.config() / "autostart" / "MarovintaTeacher.desktop";
    // No operation is called here, so the entry must come from the program's own fallback. The
    // wait lasts up to ten seconds, twice as long as in the test above.
    for (int i = 0; i < 200 && !std::filesystem::exists(entry); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(std::filesystem::exists(entry));
}

TEST(Startup, ReusesThePortOfTheLastLaunchSoThePageKeepsItsStorage) {
    test::TempHome home;
    int firstPort = 0;
    {
        auto first = test::startHeadless(home.environment(), home.tmp());
        ASSERT_TRUE(first.has_value());
        firstPort = first->port;
        first->process->kill(SIGTERM);
        // The first program must be gone before the next launch: while it runs it holds the port,
        // and a launch from the same home would simply end.
        first->process->wait(10s);
    }
    auto second = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->port, firstPort);
    // A new launch still gets a new token.
    test::TempHome other;
    // Uses another home because the second program is still running in the first one.
    auto third = test::startHeadless(other.environment(), other.tmp());
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third->token, second->token);
}

TEST(Startup, RefusesUnknownArguments) {
    test::TempHome home;
    test::ChildProcess p(MV_BINARY, {"--bogus"}, home.environment(), home.tmp());
    // An unknown argument ends the program with code 2, distinct from the 0 of a second launch.
    EXPECT_EQ(p.wait(10s), 2);
}

}  // namespace
}  // namespace mv
