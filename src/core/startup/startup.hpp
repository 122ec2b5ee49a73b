// The fixed start-up sequence of App, run once the shell exists.
#pragma once

#include <functional>

namespace mv {

class App;
namespace platform {
class Shell;
}

struct StartupOptions {
    // The tray's start (window builds only); empty without a tray.
    std::function<void()> startTray;
    // Tests of the steps alone leave the long-running tasks out.
    bool backgroundTasks = true;
    // Hands over the work the first screen does not need (opening the knowledge index, the autostart
    // entry, the endpoint and status requests that load the HTTP client library, the update check and
    // the other background tasks), to be started once the first answer is out; empty: all at once.
    std::function<void(std::function<void()>)> afterFirstAnswer;
};

// Runs the start-up steps in order, each finished before the next, then starts the background tasks
// without waiting for them. Never fails: a step's failure is printed and start-up goes on.
void startup(App& app, platform::Shell& shell, const StartupOptions& options);

// The way out: stops a running AI stream and gives it a short while to end, so the process does not
// leave with a stream half-way through an answer, then checkpoints the stores. Everything else runs for
// the life of the process.
void shutdownApp(App& app);

}  // namespace mv
