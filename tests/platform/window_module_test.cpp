// The window lives in a module loaded only when a display is there, and page drawing in one loaded on first
// use: a headless run must not map a single library of either (GTK, WebKit, the tray; librsvg, cairo,
// gdk-pixbuf, poppler), and each module must load on its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "documents/render_module.hpp"
#include "platform/key_watcher.hpp"
#include "platform/window_shell.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;

// The files a running process has mapped, one line each, and those of them that belong to a module.
std::vector<std::string> mappedFiles(pid_t pid) {
    std::vector<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);)
        if (const auto slash = line.find('/'); slash != std::string::npos) files.push_back(line.substr(slash));
    return files;
}

std::string optionalLibrariesAmong(const std::vector<std::string>& files) {
    static constexpr std::array kWindowLibraries = {
        "libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk", "libayatana-", platform::kWindowModuleFile,
        "librsvg-", "libcairo", "libgdk_pixbuf", "libpoppler", pages::kRenderModuleFile,
        // the Ctrl+V watcher's X libraries come with the first paste session only
        "libX11.", "libXi.", platform::kKeyWatchModuleFile};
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
        EXPECT_EQ(optionalLibrariesAmong(files), "");
    }
}

// Loads `module` in a child process, so this test process never maps its libraries itself: 0 when it loads
// and has `symbol`, 10 when it does not load, 11 when the entry point is missing.
int loadInChild(const std::filesystem::path& module, const char* symbol) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) _exit(10);
        _exit(::dlsym(handle, symbol) != nullptr ? 0 : 11);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(WindowModule, SitsBesideTheProgramAndLoadsWithItsEntryPoint) {
    if (!std::filesystem::exists(windowModule())) GTEST_SKIP() << "built without the window";
    EXPECT_EQ(loadInChild(windowModule(), platform::kOpenWindowSymbol), 0)
        << "10: the module does not load, 11: its entry point is missing";
}

TEST(KeyWatchModule, SitsBesideTheProgramAndLoadsWithItsEntryPoint) {
    const auto module = std::filesystem::path(MV_BINARY).parent_path() / platform::kKeyWatchModuleFile;
    if (!std::filesystem::exists(module)) GTEST_SKIP() << "built without the window";
    EXPECT_EQ(loadInChild(module, platform::kOpenKeyWatcherSymbol), 0)
        << "10: the module does not load, 11: its entry point is missing";
}

TEST(RenderModule, SitsBesideTheProgramAndLoadsWithItsEntryPoint) {
    const auto module = std::filesystem::path(MV_BINARY).parent_path() / pages::kRenderModuleFile;
    ASSERT_TRUE(std::filesystem::exists(module)) << module;
    EXPECT_EQ(loadInChild(module, pages::kRenderTableSymbol), 0)
        << "10: the module does not load, 11: its entry point is missing";
}

TEST(RenderModule, MissingModuleIsAClearErrorNotACrash) {
    // A copy of a drawing program in a folder with no module beside it, nor one folder up.
    test::TempHome home;
    const auto bin = home.tmp() / "alone" / "bin";
    std::filesystem::create_directories(bin);
    std::filesystem::copy_file(std::filesystem::path(MV_TEST_TOOLS_DIR) / "render_probe", bin / "render_probe");
    test::ChildProcess probe(bin / "render_probe", {home.tmp().string()}, home.environment(), home.tmp());
    ASSERT_EQ(probe.wait(30s), 0) << probe.output();
    EXPECT_NE(probe.output().find("png: 문서 그림 모듈을 찾을 수 없습니다"), std::string::npos) << probe.output();
    EXPECT_NE(probe.output().find("pdf pages: 0"), std::string::npos) << probe.output();
}

}  // namespace
}  // namespace mv
