// The window's screenshot on a real X display (Xvfb): the JPEG has the window's size, scaled down to 1280
// pixels wide when the window is wider, and a hidden window gives an error, not a picture.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/window_shell.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// An X server of its own on a display number nobody uses.
struct VirtualDisplay {
    std::unique_ptr<test::ChildProcess> server;
    std::string name;
};

std::optional<VirtualDisplay> startXvfb(const fs::path& home) {
    // The first number tried is 200 plus the pid modulo 500, so pid 1234 starts at 434. Test
    // processes running side by side thus mostly begin at different numbers, and 50 tries step
    // past those already taken.
    for (int number = 200 + ::getpid() % 500, tries = 0; tries < 50; ++number, ++tries) {
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        const fs::path lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // Without this check the wait below could find the socket of a foreign server and take it
        // for its own.
        if (fs::exists(socket) || fs::exists(lock)) continue;
        VirtualDisplay display{std::make_unique<test::ChildProcess>(
                                   kXvfb,
                                   std::vector<std::string>{":" + std::to_string(number), "-screen", "0",
                                                            "1920x1200x24", "-nolisten", "tcp"},
                                   std::map<std::string, std::string>{}, home),
                               ":" + std::to_string(number)};
        // The wait on the process doubles as the sleep between looks at the socket: 100 rounds of
        // 100 ms give the server about ten seconds.
        for (int wait = 0; wait < 100 && !fs::exists(socket); ++wait) {
            if (display.server->wait(100ms)) break;  // it ended: another run took the number
        }
        // The loop also ends on a timeout or when the server has ended, so the socket decides.
        // Otherwise this server is dropped and the next number is tried.
        if (fs::exists(socket)) return display;
    }
    return std::nullopt;
}

TEST(WindowCapture, JpegOfTheWindowsSizeUnderXvfb) {
    if (!fs::exists(kXvfb)) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it)";
    const fs::path module = fs::path(MV_BINARY).parent_path() / platform::kWindowModuleFile;
    if (!fs::exists(module)) GTEST_SKIP() << "built without the window";
    test::TempHome home;
    auto display = startXvfb(home.tmp());
    ASSERT_TRUE(display) << "Xvfb did not start";

    struct Case {
        int width, height;
        const char* shot;
    };
    // 1280 sits exactly on the limit and keeps its size; 1600x1000 shrinks by 1280/1600, which
    // makes the height 800.
    for (const Case c : {Case{1280, 800, "shot: 1280x800"}, Case{1000, 700, "shot: 1000x700"},
                         Case{1600, 1000, "shot: 1280x800"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto env = home.environment();
        env["DISPLAY"] = display->name;
        // Keeps GTK on the virtual display even when the tests run inside a Wayland session.
        env["GDK_BACKEND"] = "x11";
        env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
        test::ChildProcess probe(fs::path(MV_TEST_TOOLS_DIR) / "window_probe",
                                 {module.string(), std::to_string(c.width), std::to_string(c.height)}, env,
                                 home.tmp());
        EXPECT_TRUE(probe.waitForLine(c.shot, 60s)) << probe.output();
        EXPECT_TRUE(probe.waitForLine("hidden: the window is hidden", 10s)) << probe.output();
        EXPECT_EQ(probe.wait(20s), 0) << probe.output();
    }
    // The loop uses EXPECT, not ASSERT, so a failed size still reaches this shutdown. On SIGTERM
    // Xvfb can remove its socket and lock file, which frees the number for later runs.
    display->server->kill(SIGTERM);
    display->server->wait(5s);
}

}  // namespace
}  // namespace mv
