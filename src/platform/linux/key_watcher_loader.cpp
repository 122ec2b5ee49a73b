/*
 * Picks the watcher for this desktop and hands back a usable object in place of an error. When the
 * display, the program's own path, the module or its entry point is missing, the caller gets a
 * watcher whose install gives the reason.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "core/startup/app_paths.hpp"
#include "platform/key_watcher.hpp"
#include "util/log.hpp"

namespace mv::platform {

namespace {

// A watcher that cannot watch: its install names the reason.
class UnavailableKeyWatcher final : public KeyWatcher {
public:
    explicit UnavailableKeyWatcher(std::string reason) : reason_(std::move(reason)) {}
    // An empty text would mean success, so the reason must not be empty.
    std::string install() override { return reason_; }
    void run(const std::function<void()>&) override {}
    void stop() override {}

private:
    std::string reason_;
};

std::unique_ptr<KeyWatcher> unavailable(std::string reason) {
    return std::make_unique<UnavailableKeyWatcher>(std::move(reason));
}

}  // namespace

std::unique_ptr<KeyWatcher> openDesktopKeyWatcher() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0')
        return unavailable("이 화면에서는 Ctrl+V를 감지할 수 없습니다 (X11 디스플레이 없음)");
    const auto self = paths::executablePath();
    if (!self) return unavailable("Ctrl+V 감지 모듈을 찾을 수 없습니다");
    // By absolute path only, never searched for; kept loaded, since a watcher's thread runs its code.
    const auto module = self->parent_path() / kKeyWatchModuleFile;
    // RTLD_NOW resolves the module's functions here, so a missing library shows up as a failed
    // load and not in the middle of a paste session.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        logLine("[NEIS Paste] cannot load {}: {}", module.string(), why ? why : "unknown error");
        return unavailable("Ctrl+V 감지 모듈을 불러올 수 없습니다");
    }
    auto open = reinterpret_cast<OpenKeyWatcherFn>(::dlsym(handle, kOpenKeyWatcherSymbol));
    if (open == nullptr) {
        logLine("[NEIS Paste] {} has no entry point {}", module.string(), kOpenKeyWatcherSymbol);
        return unavailable("Ctrl+V 감지 모듈을 불러올 수 없습니다");
    }
    // The caller owns the watcher; its destructor is module code too.
    return std::unique_ptr<KeyWatcher>(open());
}

}  // namespace mv::platform
