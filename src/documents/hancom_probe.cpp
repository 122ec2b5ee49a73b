/*
 * Start-up hook that writes one fixed log line, nothing more.
 */
#include "documents/hancom_probe.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void probeHancomAtStartup(App&) { logLine("[HWP] installation probe is not built yet"); }

}  // namespace mv
