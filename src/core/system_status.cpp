/*
 * Writes one log line and leaves the application object untouched.
 */
#include "core/system_status.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void checkSystemStatusAndAct(App&) { logLine("[Status] start-up status check is not built yet"); }

}  // namespace mv
