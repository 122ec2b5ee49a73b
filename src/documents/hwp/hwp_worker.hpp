// The single HWP automation worker: the one gate to the word processor. Every automation call runs on
// its one thread, one job at a time. A job that went well leaves its automation object to the next job
// for a short idle time (HwpAutomation::keepIdle); the object is quit when that time passes, after any
// failed or abandoned job, and when the worker ends.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/automation.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// Ends word-processor automation instances an earlier run left behind; the engines of a running program
// are left alone.
void endStrayHwpProcesses();

// Starts the worker once (guarded by app.hwpWorkerOnce), as a background task. `beforeJobs` runs first
// on the worker's thread, so every job queued meanwhile waits for it.
void startHwpWorker(App& app, std::function<void()> beforeJobs = {});

// Queues `fn` on the worker and waits for its answer: at most `limit` for room in the queue and again
// at most `limit` for the answer. A job that does not answer in time has the worker's word-processor
// processes ended. `fn` returns "" for success; any other answer quits the automation object after it.
std::string runOnHwpWorker(App& app, const std::string& name, std::chrono::milliseconds limit,
                           std::function<std::string()> fn);

// How a direct path job ended.
struct PathJobAnswer {
    enum class Kind { Done, Busy, TimedOut } kind = Kind::Done;
    std::string error;  // the job's error text when Done ("" for success), the busy text when Busy
};

// Queues a path conversion (waiting at most 90 s for room; `name` goes into the busy text) and waits at
// most `replyLimit` for its answer; on a time-out the worker's word-processor processes are ended.
PathJobAnswer runHwpPathJob(App& app, const std::string& name, const std::string& input, const std::string& output,
                            const std::string& outputType, std::chrono::milliseconds replyLimit);

// On the worker's thread: makes sure a live automation object is in app.hwpObject.
Status ensureHwpObject(App& app);

// Ends the oldest of the worker's word-processor processes until at most `maxCount` remain.
void enforceHwpProcessLimit(App& app, int maxCount);

// On the worker's thread: quits the automation object and ends the worker's word-processor processes.
void QuitHwp(App& app);

// At the program's end (any thread): no more jobs are taken, and the worker's word-processor processes
// are ended, the one kept for the next job included.
void stopHwpWorker(App& app);

// Ends the worker's word-processor processes that still run and empties their list (any thread).
void endWorkerHwpProcesses(App& app);

// The property `name` of `object` when it is an object; nothing for a failed call or any other answer.
std::shared_ptr<platform::AutomationObject> comGetProp(platform::AutomationObject* object, std::string_view name);

// True for a non-zero 32- or 64-bit integer or the boolean true; false for everything else.
bool isVariantTrue(const Result<platform::Variant>& answer);

// The busy and time-out texts of a worker job.
std::string hwpBusyText(const std::string& name);
std::string hwpTimeoutText(const std::string& name, std::chrono::milliseconds limit);

}  // namespace mv
