/*
 * Both functions here only write a log line: no process is ended, and no thread or queue is
 * started.
 */
#include "documents/hwp_worker.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void endStrayHwpProcesses() { logLine("[HWP-Worker] no word-processor automation on this system; nothing to end"); }

void startHwpWorker(App& app) {
    std::call_once(app.hwpWorkerOnce, [] { logLine("[HWP-Worker] word-processor automation is not built yet"); });
}

}  // namespace mv
