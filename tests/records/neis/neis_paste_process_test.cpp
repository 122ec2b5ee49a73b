// The paste session inside the real program. On a real X display (Xvfb) the program runs with its window,
// each synthetic Ctrl+V (xdotool) puts the next student's text on the desktop's clipboard and the page's
// event stream hears about it; without a display the start fails with the reason and leaves no session.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/store/secure_db.hpp"
#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/event_reader.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "support/virtual_display.hpp"
#include "util/sqlite.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::callOp;

const json kOpinions = {{"st-3", "셋째 학생은 책임감이 강함."},
                        {"st-1", "첫째 학생은 배려심이 깊음."},
                        {"st-2", "둘째 학생은 호기심이 많음."}};

// Three students out of number order, each with an opinion saved through the program.
void addClass(const test::TempHome& home, const test::HeadlessProgram& program) {
    {
        auto store = Database::open(home.config() / "Marovinta" / "secure_local.db", secureDBOpenOptions());
        ASSERT_TRUE(store) << store.error().message;
        ASSERT_TRUE((*store)->run("INSERT INTO local_students (id, student_number, name, grade, class_num) VALUES "
                                  "('st-3', 3, '박셋', 2, 3), ('st-1', 1, '김하나', 2, 3), ('st-2', 2, '이둘', 2, 3)"));
    }
    for (const auto& [id, text] : kOpinions.items())
        ASSERT_EQ(callOp(program, "SaveOpinionRecord", {id, text}), json({{"result", nullptr}}));
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The clipboard once it holds `expected`, or what it held when `limit` ran out.
std::string clipboardOnce(const test::VirtualDisplay& display, const std::string& expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string now;
    while (std::chrono::steady_clock::now() < deadline) {
        now = display.clipboard();
        if (now == expected) break;
        std::this_thread::sleep_for(50ms);
    }
    return now;
}

TEST(NeisPasteProcess, CtrlVOnTheDesktopPutsTheNextStudentOnTheClipboard) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitized window (GTK and WebKit under the address sanitizer) answers the desktop's clipboard
    // too slowly for the quarter-second rhythm this test keeps; the development build runs it.
    GTEST_SKIP() << "timing test of the windowed program: runs in the development build";
#endif
    if (!test::VirtualDisplay::available()) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    auto display = test::VirtualDisplay::start();
    ASSERT_TRUE(display.has_value()) << "Xvfb did not start";

    test::TempHome home;
    auto env = home.environment();
    env["DISPLAY"] = display->name();
    env["XDG_RUNTIME_DIR"] = home.tmp().string();
    env["MAROVINTA_NEIS_BRIDGE_PORT"] = std::to_string(test::unusedLoopbackPort());
    auto program = test::startProgram({"--print-start-url"}, env, home.tmp(), 60s);
    ASSERT_TRUE(program.has_value()) << "the windowed program did not print its start address";
    addClass(home, *program);
    test::EventReader events(*program);

    const auto started = callOp(*program, "StartNeisPasteSession", {"behavior", ""});
    ASSERT_EQ(started, json({{"result",
                              {{"active", true}, {"total", 3}, {"index", 1}, {"number", 1}, {"name", "김하나"},
                               {"hotkey", "Ctrl+V"}}}}))
        << program->process->output();
    EXPECT_EQ(clipboardOnce(*display, kOpinions["st-1"], 5s), kOpinions["st-1"]);

    for (const char* next : {"st-2", "st-3"}) {
        SCOPED_TRACE(next);
        ASSERT_TRUE(display->run("/usr/bin/xdotool", {"key", "ctrl+v"})) << "xdotool is missing or failed";
        EXPECT_EQ(clipboardOnce(*display, kOpinions[next], 5s), kOpinions[next]);
        // Past the quarter second, so the next press is not taken as part of this one.
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(display->run("/usr/bin/xdotool", {"key", "ctrl+v"}));
    ASSERT_TRUE(events.waitFor("event: neis:paste-done", 5s)) << events.text();
    const auto stream = events.text();
    EXPECT_EQ(occurrences(stream, "event: neis:paste-advance"), 2u) << stream;
    EXPECT_EQ(occurrences(stream, "event: neis:paste-done"), 1u) << stream;
    EXPECT_NE(stream.find(R"("index":3)"), std::string::npos) << stream;
    EXPECT_EQ(clipboardOnce(*display, kOpinions["st-3"], 1s), kOpinions["st-3"]);

    // V alone and Ctrl with another key move nothing.
    const auto status = callOp(*program, "NeisPasteSessionStatus");
    ASSERT_TRUE(display->run("/usr/bin/xdotool", {"key", "v", "ctrl+c"}));
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(callOp(*program, "NeisPasteSessionStatus"), status);
    EXPECT_EQ(occurrences(events.text(), "event: neis:paste-done"), 1u);

    EXPECT_EQ(callOp(*program, "StopNeisPasteSession"), json({{"result", nullptr}}));
    EXPECT_EQ(callOp(*program, "NeisPasteSessionStatus"), json({{"result", {{"active", false}}}}));
    // No key the teacher typed went to the log.
    const std::string ring = callOp(*program, "GetRecentLogs").value("result", "");
    EXPECT_EQ(ring.find("ctrl"), std::string::npos);
}

TEST(NeisPasteProcess, WithoutADisplayTheStartFailsAndNoSessionRuns) {
    test::TempHome home;
    auto env = home.environment();
    env["MAROVINTA_NEIS_BRIDGE_PORT"] = std::to_string(test::unusedLoopbackPort());
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());
    addClass(home, *program);
    EXPECT_EQ(callOp(*program, "StartNeisPasteSession", {"behavior", ""}),
              json({{"error", "이 화면에서는 Ctrl+V를 감지할 수 없습니다 (X11 디스플레이 없음)"}}));
    EXPECT_EQ(callOp(*program, "NeisPasteSessionStatus"), json({{"result", {{"active", false}}}}));
}

}  // namespace
}  // namespace mv
