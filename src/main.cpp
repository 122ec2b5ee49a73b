// Process start: log ring, ".env", the single-instance lock, App, and the shell (window or headless).
//
//   marovinta               the window (falls back to headless when no display can be opened)
//   marovinta --headless    serves the interface only and prints its start address on one line
//   --port N                a fixed loopback port instead of a free one
//   --print-start-url       with the window: prints the same "marovinta ready: …" line as --headless, for
//                           tests that drive the windowed program (never by default: it carries the token)
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "core/startup/dotenv.hpp"
#include "core/startup/log_ring.hpp"
#include "core/startup/startup.hpp"
#include "platform/headless_shell.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_shell.hpp"
#include "register_ops.hpp"
#include "rpc/embedded_assets.hpp"
#include "rpc/transport.hpp"
#include "util/log.hpp"

namespace {

constexpr const char* kInstanceId = "marovinta-pellarine-unique-id";

struct Options {
    bool headless = false;
    bool printStartUrl = false;
    int port = 0;
};

std::optional<Options> parseArgs(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--print-start-url") {
            options.printStartUrl = true;
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || port < 1 || port > 65535) return std::nullopt;
            options.port = static_cast<int>(port);
        } else {
            return std::nullopt;
        }
    }
    return options;
}

int runError(const std::string& message) {
    std::fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

int readRememberedPort(const std::filesystem::path& file) {
    std::ifstream in(file);
    int port = 0;
    if (!(in >> port) || port < 1024 || port > 65535) return 0;
    return port;
}

void rememberPort(const std::filesystem::path& file, int port) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream(file, std::ios::trunc) << port << "\n";
}

// SIGTERM and SIGINT end the process through the shell's quit, the same way out as the tray's
// "완전 종료", rather than on the spot. The handler only writes the signal to a pipe (threads that
// libraries start before main would not honour a blocked mask); a thread of ours reads it and quits.
// A second signal ends the process at once.
int endSignalPipe[2] = {-1, -1};

extern "C" void onEndSignal(int signal) {
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(endSignalPipe[1], &byte, 1);
}

void quitOnEndSignal(mv::platform::Shell& shell) {
    if (::pipe2(endSignalPipe, O_CLOEXEC) != 0) return;
    std::thread([&shell] {
        // The next signal's number, or 0 when the pipe cannot be read.
        const auto next = [] {
            unsigned char byte = 0;
            ssize_t n = 0;
            do {
                n = ::read(endSignalPipe[0], &byte, 1);
            } while (n < 0 && errno == EINTR);
            return n == 1 ? static_cast<int>(byte) : 0;
        };
        if (next() == 0) return;
        shell.quit();
        if (const int again = next(); again != 0) std::_Exit(128 + again);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Work held back until the program's first answer is out, or until a short while passed for a run that
// no page opens: nothing is skipped, it only waits.
class AfterFirstAnswer {
public:
    void add(std::function<void()> work) {
        std::unique_lock lock(mutex_);
        if (!released_) {
            waiting_.push_back(std::move(work));
            return;
        }
        lock.unlock();
        work();
    }
    void release() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            if (released_) return;
            released_ = true;
            work.swap(waiting_);
        }
        for (auto& item : work) item();
    }

private:
    std::mutex mutex_;
    bool released_ = false;
    std::vector<std::function<void()>> waiting_;
};

std::string_view embeddedFile(std::string_view path) {
    for (const auto& file : mv::embeddedFiles())
        if (file.path == path) return file.data;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    mv::installLogRing();
    if (!mv::loadDotEnv(".env")) mv::logLine("Note: .env file not found or error loading, relying on system env vars.");

    const auto options = parseArgs(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: marovinta [--headless | --print-start-url] [--port N]\n");
        return 2;
    }

    // Whoever answers a second launch must show the window once it exists; until then it is a no-op.
    std::atomic<mv::platform::Shell*> activeShell{nullptr};
    auto instance = mv::platform::SingleInstance::acquire(mv::paths::appDataDir(), kInstanceId, [&activeShell] {
        if (auto* shell = activeShell.load()) shell->showWindow();
    });
    if (!instance) return runError(instance.error().message);
    if ((*instance)->role() == mv::platform::SingleInstance::Role::Secondary) {
        std::printf("marovinta is already running; its window was asked to show.\n");
        return 0;
    }

    mv::App app;
    mv::OpRegistry ops;
    mv::registerAllOps(ops, app);
    mv::EventHub events;
    // The page keeps its preferences and remembered e-mail in the browser's local storage, which belongs
    // to one origin: reuse the port of the last launch when it is still free, so that origin stays put.
    const auto portFile = mv::paths::appDataDir() / "shell_port";
    auto afterFirstAnswer = std::make_shared<AfterFirstAnswer>();
    std::thread([afterFirstAnswer] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        afterFirstAnswer->release();
    }).detach();
    const auto holdBack = [afterFirstAnswer](std::function<void()> work) { afterFirstAnswer->add(std::move(work)); };
    std::unique_ptr<mv::ShellTransport> transport;
    auto bindOn = [&](int port) {
        transport = std::make_unique<mv::ShellTransport>(
            ops, events, mv::embeddedFiles(),
            mv::TransportOptions{.port = port, .onFirstAnswer = [afterFirstAnswer] { afterFirstAnswer->release(); }});
        return transport->bind();
    };
    if (options->port != 0) {
        if (auto bound = bindOn(options->port); !bound) return runError(bound.error().message);
    } else if (const int remembered = readRememberedPort(portFile); remembered == 0 || !bindOn(remembered)) {
        if (auto bound = bindOn(0); !bound) return runError(bound.error().message);
        rememberPort(portFile, transport->port());
    }
    app.interfaceOrigins = {"http://127.0.0.1:" + std::to_string(transport->port()),
                            "http://localhost:" + std::to_string(transport->port())};

#ifdef MAROVINTA_WITH_GUI
    // The window module is loaded only here, when a display is there; headless runs never map it.
    std::unique_ptr<mv::platform::WindowShell> window;
    if (!options->headless) {
        window = mv::platform::openWindowShell(
            argc, argv,
            {.title = "marovinta — 교사용", .width = 1280, .height = 800, .minWidth = 900, .minHeight = 600,
             .background = {15, 23, 42}},
            {.emit = [&events](std::string_view event, const nlohmann::json& payload) { events.publish(event, payload); },
             .openWithDefault = [](std::string_view target) {
                 return mv::platform::openWithDefaultHandler(std::string(target));
             },
             .onQuit = [&transport] { transport->stop(); },
             .tempDir = mv::paths::tempDir()});
    }
    if (window) {
        auto& shell = *window;
        std::thread server([&transport] { transport->run(); });
        mv::startup(app, shell,
                    {.startTray = [&shell] { shell.startTray(embeddedFile("icon.png")); },
                     .backgroundTasks = true,
                     .afterFirstAnswer = holdBack});
        activeShell.store(&shell);
        quitOnEndSignal(shell);
        shell.open(transport->startUrl());
        if (options->printStartUrl) {
            std::printf("marovinta ready: %s\n", transport->startUrl().c_str());
            std::fflush(stdout);
        }
        shell.run();
        transport->stop();
        server.join();
        mv::shutdownApp(app);
        // Background tasks run for the life of the process; leave without waiting for them.
        std::fflush(stdout);
        std::_Exit(0);
    }
#endif

    // Test runs answer file dialogs from a file; see HeadlessShell.
    const char* dialogAnswers = std::getenv("MAROVINTA_TEST_DIALOG_ANSWERS");
    mv::platform::HeadlessShell shell(events, [&transport] { transport->stop(); },
                                      dialogAnswers != nullptr ? dialogAnswers : "");
    mv::startup(app, shell, {.afterFirstAnswer = holdBack});
    activeShell.store(&shell);
    quitOnEndSignal(shell);
    // The start address carries the launch token: printed for whoever started us, never logged.
    std::printf("marovinta ready: %s\n", transport->startUrl().c_str());
    std::fflush(stdout);
    transport->run();
    mv::shutdownApp(app);
    std::fflush(stdout);
    std::_Exit(0);
}
