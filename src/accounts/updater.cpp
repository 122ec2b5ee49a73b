#include "accounts/updater.hpp"

#include "core/startup/app.hpp"
#include "util/log.hpp"

namespace mv {

void startPeriodicUpdateCheck(App&) { logLine("[Update] update check is not built yet"); }

}  // namespace mv
