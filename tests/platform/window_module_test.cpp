// The window lives in a module loaded only when a display is there: a run without one must not map a single
// library of the window (GTK, WebKit, the tray), and the module itself must load on its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/window_shell.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;

// The files a running process has mapped, one line each, and those of them that belong to the window.
std::vector<std::string> mappedFiles(pid_t pid) {
    std::vector<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto slash = line.find('/'); slash != std::string::npos) files.push_back(line.substr(slash));
    return files;
}

std::string windowLibrariesAmong(const std::vector<std::string>& files) {
    static constexpr std::array kWindowLibraries = {
        "libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk", "libayatana-", platform::kWindowModuleFile};
    std::string found;
    for (const auto& file : files)
        for (const char* name : kWindowLibraries)
            if (file.find(name) != std::string::npos) found += file + "\n";
    return found;
}

std::filesystem::path windowModule() {
    return std::filesystem::path(MV_BINARY).parent_path() / platform::kWindowModuleFile;
}

TEST(WindowModule, RunsWithoutADisplayMapNoWindowLibrary) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    // Asked for no window, and asked for one where no display can be opened (it then serves headless).
    const std::vector<Case> cases = {{"--headless", {"--headless"}}, {"no display", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto env = home.environment();
        env["XDG_RUNTIME_DIR"] = home.tmp().string();  // no Wayland socket there either
        env["GDK_BACKEND"] = "";
        test::ChildProcess program(MV_BINARY, c.args, env, home.tmp());
        ASSERT_TRUE(program.waitForLine("marovinta ready: ", 30s)) << program.output();
        // Background start-up tasks have begun by now; none of them may pull the window in either.
        program.waitForAnyLine("[NEIS Bridge]", 5s);
        const auto files = mappedFiles(program.pid());
        ASSERT_FALSE(files.empty()) << "the program's maps could not be read";
        EXPECT_EQ(windowLibrariesAmong(files), "");
    }
}

TEST(WindowModule, SitsBesideTheProgramAndLoadsWithItsEntryPoint) {
    if (!std::filesystem::exists(windowModule())) GTEST_SKIP() << "built without the window";
    // Loaded in a child process, so this test process never maps the window's libraries itself.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        void* handle = ::dlopen(windowModule().c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) _exit(10);
        _exit(::dlsym(handle, platform::kOpenWindowSymbol) != nullptr ? 0 : 11);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: the module does not load, 11: its entry point is missing";
}

}  // namespace
}  // namespace mv
