/*
 * Logs one line and returns; the app argument stays untouched.
 */
#include "records/neis_bridge.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void startLocalNeisBridgeServer(App&) { logLine("[NEIS Bridge] bridge server is not built yet"); }

}  // namespace mv
