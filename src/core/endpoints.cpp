/*
 * Writes one log line; the App argument is not used.
 */
#include "core/endpoints.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void resolveEndpointsAtStartup(App&) { logLine("[Endpoints] endpoint resolution is not built yet"); }

}  // namespace mv
