#include "core/startup/core_ops.hpp"

#include "core/startup/app.hpp"
#include "core/startup/log_ring.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

void registerCoreOps(OpRegistry& ops, App&) {
    ops.add("GetRecentLogs", [] { return getRecentLogs(); });
    // The program's version text; updates compare against it.
    ops.add("GetAppVersion", [] { return std::string(MAROVINTA_VERSION); });
}

}  // namespace mv
