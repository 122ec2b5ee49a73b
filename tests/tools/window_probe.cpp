// Opens the program's window module on the display named by DISPLAY, shows a page and asks for the window's
// screenshot the way the feedback report does, then reports what came back:
//
//   window_probe <marovinta-window.so> <width> <height>
//
// Prints "shot: <width>x<height>" (the JPEG data URL's picture size), then, with the window hidden,
// "hidden: <error>"; "error: …" when something fails on the way. Exits 0 when both lines were printed.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/services/feedback.hpp"
#include "core/startup/app.hpp"
#include "platform/window_shell.hpp"
#include "util/base64.hpp"

namespace {

// The size a baseline or progressive JPEG declares in its frame header.
std::optional<std::pair<int, int>> jpegSize(const std::string& jpeg) {
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    while (at + 9 < jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return std::nullopt;
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(jpeg[i]); };
        const std::size_t length = (byte(at + 2) << 8) | byte(at + 3);
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) return std::pair{(byte(at + 7) << 8) | byte(at + 8), (byte(at + 5) << 8) | byte(at + 6)};
        at += 2 + length;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_probe <marovinta-window.so> <width> <height>\n");
        return 2;
    }
    void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::printf("error: %s\n", ::dlerror());
        return 1;
    }
    auto open = reinterpret_cast<mv::platform::OpenWindowFn>(::dlsym(module, mv::platform::kOpenWindowSymbol));
    if (open == nullptr) {
        std::printf("error: no entry point\n");
        return 1;
    }
    const mv::platform::WindowOptions options{.title = "marovinta — 교사용",
                                              .width = std::atoi(argv[2]),
                                              .height = std::atoi(argv[3]),
                                              .minWidth = 900,
                                              .minHeight = 600};
    mv::platform::WindowHost host{.emit = [](std::string_view, const nlohmann::json&) {},
                                  .openWithDefault = [](std::string_view) -> mv::Status { return {}; },
                                  .onQuit = [] {},
                                  .tempDir = "/tmp"};
    int gtkArgc = 1;
    char** gtkArgv = argv;
    mv::platform::WindowShell* shell = open(&gtkArgc, &gtkArgv, &options, &host);
    if (shell == nullptr) {
        std::printf("error: no display\n");
        return 1;
    }
    shell->open("data:text/html;charset=utf-8,<body style='background:%230f172a;color:white'><h1>의견 접수</h1></body>");

    int exitCode = 1;
    std::thread probe([shell, &exitCode] {
        mv::App app;
        app.ctx = shell;
        // The page needs a moment to be drawn; until then the snapshot may fail.
        std::string url;
        for (int attempt = 0; attempt < 40 && url.empty(); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (auto shot = mv::CaptureScreenshot(app)) url = *shot;
        }
        const std::string prefix = "data:image/jpeg;base64,";
        if (!url.starts_with(prefix)) {
            std::printf("error: no screenshot (%s)\n", url.substr(0, 40).c_str());
        } else if (const auto jpeg = mv::base64::decode(url.substr(prefix.size())); !jpeg) {
            std::printf("error: the data URL is not Base64\n");
        } else if (const auto size = jpegSize(*jpeg); !size) {
            std::printf("error: not a JPEG\n");
        } else {
            std::printf("shot: %dx%d\n", size->first, size->second);
            shell->hideWindow();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const auto hidden = mv::CaptureScreenshot(app);
            std::printf("hidden: %s\n", hidden ? "no error" : hidden.error().message.c_str());
            exitCode = 0;
        }
        std::fflush(stdout);
        shell->quit();
    });
    shell->run();
    probe.join();
    std::fflush(stdout);
    std::_Exit(exitCode);
}
