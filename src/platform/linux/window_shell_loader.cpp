#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/startup/app_paths.hpp"
#include "platform/window_shell.hpp"
#include "util/log.hpp"

namespace mv::platform {

namespace {

bool envSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

}  // namespace

bool displayMayBeThere() {
    if (envSet("DISPLAY") || envSet("WAYLAND_DISPLAY") || envSet("GDK_BACKEND")) return true;
    // Wayland clients fall back to the session's default socket when no name is given.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return runtimeDir != nullptr && *runtimeDir != '\0' &&
           std::filesystem::exists(std::filesystem::path(runtimeDir) / "wayland-0", ec);
}

std::unique_ptr<WindowShell> openWindowShell(int& argc, char**& argv, const WindowOptions& options, WindowHost host) {
    if (!displayMayBeThere()) return nullptr;
    const auto self = paths::executablePath();
    if (!self) {
        logLine("[Window] the program's own path is unknown; serving without a window");
        return nullptr;
    }
    // By absolute path only: never searched for along the loader's path list.
    const auto module = self->parent_path() / kWindowModuleFile;
    // Kept loaded for the life of the process: the window's code runs until the process ends.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        logLine("[Window] cannot load {}: {}; serving without a window", module.string(), why ? why : "unknown error");
        return nullptr;
    }
    auto open = reinterpret_cast<OpenWindowFn>(::dlsym(handle, kOpenWindowSymbol));
    if (open == nullptr) {
        logLine("[Window] {} has no entry point {}; serving without a window", module.string(), kOpenWindowSymbol);
        return nullptr;
    }
    return std::unique_ptr<WindowShell>(open(&argc, &argv, &options, &host));
}

}  // namespace mv::platform
