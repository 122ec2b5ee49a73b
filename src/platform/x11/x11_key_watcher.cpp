// The paste-chord watcher on X11: XInput2 raw key events of the root window, which the server sends for
// every key press on the desktop whoever has the focus. Raw events are a copy for observers: nothing is
// grabbed, so every key still reaches the focused program unchanged. Built into its own module
// ("marovinta-keywatch.so", see platform/key_watcher.hpp) that links X11 and Xi, never into the program.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/key_watcher.hpp"

namespace mv::platform {
namespace {

class X11KeyWatcher final : public KeyWatcher {
public:
    X11KeyWatcher() : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~X11KeyWatcher() override {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (stopFd_ >= 0) ::close(stopFd_);
    }

    std::string install() override {
        if (stopFd_ < 0) return "Ctrl+V 감지를 준비하지 못했습니다";
        display_ = XOpenDisplay(nullptr);
        if (display_ == nullptr) return "X11 화면에 연결할 수 없어 Ctrl+V를 감지할 수 없습니다";
        int event = 0;
        int error = 0;
        if (!XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error))
            return "X11 화면에 XInput 확장이 없어 Ctrl+V를 감지할 수 없습니다";
        int major = 2;
        int minor = 2;
        if (XIQueryVersion(display_, &major, &minor) != Success || major < 2)
            return "X11 화면의 XInput 판이 낮아 Ctrl+V를 감지할 수 없습니다";
        // From 2.1 on, raw events come once per master keyboard; before, only per physical device.
        const bool masterRaw = major > 2 || minor >= 1;
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask mask{};
        mask.deviceid = masterRaw ? XIAllMasterDevices : XIAllDevices;
        mask.mask_len = sizeof bits;
        mask.mask = bits;
        XISelectEvents(display_, DefaultRootWindow(display_), &mask, 1);
        vKey_ = XKeysymToKeycode(display_, XK_v);
        leftControl_ = XKeysymToKeycode(display_, XK_Control_L);
        rightControl_ = XKeysymToKeycode(display_, XK_Control_R);
        XSync(display_, False);
        return {};
    }

    void run(const std::function<void()>& onChord) override {
        if (display_ == nullptr) return;
        pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent ev;
                XNextEvent(display_, &ev);
                if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != xiOpcode_) continue;
                if (!XGetEventData(display_, &ev.xcookie)) continue;
                const auto* raw = static_cast<const XIRawEvent*>(ev.xcookie.data);
                const bool pressed = ev.xcookie.evtype == XI_RawKeyPress;
                const bool chord = onKey(raw->detail, pressed);
                XFreeEventData(display_, &ev.xcookie);
                if (chord) onChord();
            }
            fds[0].revents = fds[1].revents = 0;
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents != 0) return;
            // The server went away: nothing more will come.
            if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) return;
        }
    }

    void stop() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
    }

private:
    // Sorts the key into Control, V or other and keeps only the Control keys' state.
    bool onKey(int keycode, bool pressed) {
        KeyKind kind = KeyKind::Other;
        if (keycode == leftControl_ || keycode == rightControl_) kind = KeyKind::Control;
        else if (keycode == vKey_) kind = KeyKind::V;
        if (kind == KeyKind::Control) {
            (keycode == leftControl_ ? control_.left : control_.right) = pressed;
            return false;
        }
        return isPasteChord(kind, pressed, control_);
    }

    int stopFd_ = -1;
    Display* display_ = nullptr;
    int xiOpcode_ = 0;
    int vKey_ = -1;
    int leftControl_ = -1;
    int rightControl_ = -1;
    ControlKeys control_;
};

}  // namespace
}  // namespace mv::platform

extern "C" __attribute__((visibility("default"))) mv::platform::KeyWatcher* marovinta_open_key_watcher_v1() {
    return new mv::platform::X11KeyWatcher();
}

static_assert(std::string_view(mv::platform::kOpenKeyWatcherSymbol) == "marovinta_open_key_watcher_v1");
[[maybe_unused]] static constexpr mv::platform::OpenKeyWatcherFn kEntryHasTheProgramsType =
    &marovinta_open_key_watcher_v1;
