#include "platform/headless_shell.hpp"

#include "platform/process.hpp"

namespace mv::platform {

Status HeadlessShell::openWithDefault(std::string_view urlOrPath) {
    return openWithDefaultHandler(std::string(urlOrPath));
}

}  // namespace mv::platform
