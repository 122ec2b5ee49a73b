/*
 * Writes one log line and returns at once, without looping.
 */
#include "core/offline_queue.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void runOfflineReplayLoop(App&) { logLine("[Offline] replay loop is not built yet"); }

}  // namespace mv
