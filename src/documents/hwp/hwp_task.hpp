// One job of the HWP automation worker, which is the single gate to the word processor; and the way
// the worker reaches the word processor (its automation objects and its processes).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/automation.hpp"
#include "platform/process.hpp"
#include "util/channel.hpp"

namespace mv {

struct HwpTask {
    std::string inputPath;
    std::string outputPath;
    std::string outputType;  // "pdf", "txt", "image" or "pages"
    // Receives the job's error text, empty on success; holds one value, so the worker never waits.
    std::shared_ptr<Channel<std::string>> respChan;
    // When set, runs on the worker's thread instead of a conversion; returns the error text or "".
    std::function<std::string()> fn;
};

// How the worker creates automation objects and lists and ends the word processor's processes. Empty
// members mean the HWP engine of this platform.
struct HwpAutomation {
    platform::AutomationFactory create;
    // The word-processor processes that could belong to the worker.
    std::function<std::vector<platform::ProcessInfo>()> listProcesses;
    // Ends one forcibly, with its child processes.
    std::function<void(pid_t)> endProcess;
    // How long the object of a job that went well waits for the next job before it is quit.
    std::chrono::milliseconds keepIdle = std::chrono::seconds(30);
};

// The worker's word-processor processes, shared with the time-out path under their own lock.
struct HwpProcessBook {
    std::mutex mu;
    std::set<pid_t> before;    // running just before the current creation began
    std::vector<pid_t> owned;  // the worker's own
    bool creating = false;     // a creation is under way: every process not in `before` counts as owned
};

}  // namespace mv
