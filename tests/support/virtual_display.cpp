/*
 * Runs Xvfb as a child process and X tools against it. start() launches the server, reads the
 * display number from its output and forms the DISPLAY value that run() passes to each tool.
 * Copies of a VirtualDisplay share one Server, and the last copy to go ends Xvfb.
 */
#include "support/virtual_display.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace mv::test {

// Ended with SIGTERM, so Xvfb removes its socket and lock file.
struct VirtualDisplay::Server {
    // -displayfd: Xvfb picks a free display number and writes it, once it is ready for clients.
    Server()
        : process(kXvfbPath,
                  std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                  std::map<std::string, std::string>{}) {}
    ChildProcess process;
    // The process member is still alive while this body runs; the wait gives Xvfb up to five
    // seconds to clean up.
    ~Server() {
        process.kill(SIGTERM);
        process.wait(std::chrono::seconds(5));
    }
};

bool VirtualDisplay::available() { return ::access(kXvfbPath, X_OK) == 0; }

std::optional<VirtualDisplay> VirtualDisplay::start() {
    if (!available()) return std::nullopt;
    VirtualDisplay display;
    display.server_ = std::make_shared<Server>();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits in slices of one second, up to about 20 seconds in total. Lines that are not purely
    // digits are passed over; "7" becomes ":7".
    while (std::chrono::steady_clock::now() < deadline) {
        const auto line = display.server_->process.waitForLine("", std::chrono::seconds(1));
        if (!line) continue;
        if (!line->empty() && std::ranges::all_of(*line, [](unsigned char c) { return std::isdigit(c) != 0; })) {
            display.name_ = ":" + *line;
            return display;
        }
    }
    // Dropping the local display here also ends the server that never reported a number.
    return std::nullopt;
}

std::optional<std::string> VirtualDisplay::run(const std::string& tool, const std::vector<std::string>& args,
                                               std::chrono::milliseconds timeout) const {
    ChildProcess process(tool, args, {{"DISPLAY", name_}});
    const auto code = process.wait(timeout);
    if (!code || *code != 0) return std::nullopt;
    return process.output();
}

std::string VirtualDisplay::clipboard() const {
    return run("/usr/bin/xclip", {"-o", "-selection", "clipboard"}).value_or("");
}

}  // namespace mv::test
