// An X display of its own for tests that need a real desktop: Xvfb on a free display number, and the X
// tools (xdotool, xclip) run against it.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace mv::test {

inline constexpr const char* kXvfbPath = "/usr/bin/Xvfb";

class VirtualDisplay {
public:
    // Xvfb is there to start (tests skip without it).
    static bool available();
    // Starts Xvfb and waits until it accepts clients; nothing when it would not start.
    static std::optional<VirtualDisplay> start();

    // The DISPLAY value, such as ":7".
    const std::string& name() const { return name_; }
    // Runs an X tool (by absolute path) against this display; its output, or nothing when it failed.
    std::optional<std::string> run(const std::string& tool, const std::vector<std::string>& args,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The text on the desktop's clipboard ("" when nothing is offered there).
    std::string clipboard() const;

private:
    struct Server;
    std::shared_ptr<Server> server_;
    std::string name_;
};

}  // namespace mv::test
