/*
 * Compares the login entry with the value wanted for the running executable and writes it only
 * when they differ, giving up silently on failure.
 */
#include "core/services/autostart.hpp"

#include "core/startup/app_paths.hpp"
#include "platform/autostart.hpp"

namespace mv {

void registerStartAtLogin() {
    const auto self = paths::executablePath();
    if (!self) return;
    const auto wanted = platform::autostartExecValue(*self);
    if (!wanted) return;
    if (platform::autostartCommand(kStartAtLoginName) == wanted) return;
    (void)platform::setAutostartProgram(kStartAtLoginName, *self);
}

}  // namespace mv
