// Whole-process benchmark of the NEIS paste session on a real X display: the time from a synthetic
// Ctrl+V (xdotool, against Xvfb) to the next student's text being on the desktop's clipboard, less the
// session's own 250 ms wait. The program with its window announces each advance on its event stream
// right after the clipboard write has finished on the window's thread, so the event's arrival marks it;
// every tenth press the clipboard is also read back with xclip (outside the timing) to check it.
//
//   paste_latency [presses=200]
//
// Runs the build's own `marovinta --print-start-url` in a temporary home; prints one line per measure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/secure_db.hpp"
#include "fakes/loopback_server.hpp"
#include "support/event_reader.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "support/virtual_display.hpp"
#include "util/sqlite.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace std::chrono_literals;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

std::string textOf(int number) { return "학생 " + std::to_string(number) + "번의 행동특성 및 종합의견."; }

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    if (!mv::test::VirtualDisplay::available()) {
        std::printf("Xvfb is not installed; nothing measured\n");
        return 0;
    }
    auto display = mv::test::VirtualDisplay::start();
    if (!display) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    mv::test::TempHome home;
    auto env = home.environment();
    env["DISPLAY"] = display->name();
    env["XDG_RUNTIME_DIR"] = home.tmp().string();
    env["MAROVINTA_NEIS_BRIDGE_PORT"] = std::to_string(mv::test::unusedLoopbackPort());
    auto program = mv::test::startProgram({"--print-start-url"}, env, home.tmp(), 60s);
    if (!program) {
        std::fprintf(stderr, "the windowed program did not start\n");
        return 1;
    }

    // One student more than presses, so every press moves to a next text.
    {
        auto store = mv::Database::open(home.config() / "Marovinta" / "secure_local.db", mv::secureDBOpenOptions());
        if (!store) return 1;
        for (int n = 1; n <= presses + 1; ++n)
            (void)(*store)->run("INSERT INTO local_students (id, student_number, name, grade, class_num) VALUES (?, ?, ?, 1, 1)",
                                "st-" + std::to_string(n), n, "학생" + std::to_string(n));
    }
    for (int n = 1; n <= presses + 1; ++n)
        mv::test::callOp(*program, "SaveOpinionRecord", {"st-" + std::to_string(n), textOf(n)});

    mv::test::EventReader events(*program);
    const auto started = mv::test::callOp(*program, "StartNeisPasteSession", {"behavior", ""});
    if (!started.contains("result")) {
        std::fprintf(stderr, "the session did not start: %s\n", started.dump().c_str());
        return 1;
    }
    std::vector<double> latencies;
    std::vector<double> toolTimes;
    int wrong = 0;
    for (int i = 0; i < presses; ++i) {
        const int index = i + 2;
        const auto pressed = Clock::now();
        if (!display->run("/usr/bin/xdotool", {"key", "ctrl+v"})) return 1;
        const auto toolDone = Clock::now();
        if (!events.waitFor("\"index\":" + std::to_string(index) + ",", 5s)) {
            std::fprintf(stderr, "press %d: no advance within 5 s\n", i + 1);
            return 1;
        }
        const auto arrived = Clock::now();
        latencies.push_back(std::chrono::duration<double, std::milli>(arrived - pressed).count() - 250.0);
        toolTimes.push_back(std::chrono::duration<double, std::milli>(toolDone - pressed).count());
        if (i % 10 == 0 && display->clipboard() != textOf(index)) ++wrong;
        // Past the quarter second, so the next press starts a window of its own.
        std::this_thread::sleep_for(20ms);
    }
    mv::test::callOp(*program, "StopNeisPasteSession");
    std::printf("paste session on Xvfb, %d presses: Ctrl+V to the next text on the clipboard, less the 250 ms wait\n", presses);
    std::printf("  p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(latencies, 0.5), percentile(latencies, 0.99),
                percentile(latencies, 1.0));
    std::printf("  xdotool itself, start to exit (its keys go out before it ends): p50 %.2f ms, p99 %.2f ms\n",
                percentile(toolTimes, 0.5), percentile(toolTimes, 0.99));
    std::printf("  clipboard checks that did not hold the expected text: %d\n", wrong);
    return wrong == 0 ? 0 : 1;
}
