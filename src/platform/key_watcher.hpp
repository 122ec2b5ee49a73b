// Watching the whole desktop's keyboard for the paste chord (Ctrl+V) without taking a key from anyone.
// On X11 the watcher reads XInput2 raw key events of the root window; it lives in a module of its own,
// "marovinta-keywatch.so", loaded on the first paste session only, so no run maps the X libraries before
// a teacher asks for it.
//
// The watcher never keeps, reports or logs which key was pressed: it sorts each press into Control, V or
// any other key and answers only "the chord happened".
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace mv::platform {

enum class KeyKind { Control, V, Other };

// The state of the two Control keys, kept from their own press and release events, so the watcher does
// not depend on the focused program's view of the modifiers.
struct ControlKeys {
    bool left = false;
    bool right = false;
    bool held() const { return left || right; }
};

// Whether a key press is the paste chord: V pressed while a Control key is held. Shift or Alt beside it
// do not matter; key repeat counts as presses.
inline bool isPasteChord(KeyKind key, bool pressed, ControlKeys control) {
    return pressed && key == KeyKind::V && control.held();
}

// One desktop-wide watcher. `install` connects to the desktop and asks for the key events; `run` waits
// for them on the calling thread and calls `onChord` for each paste chord until `stop`, which any thread
// may call, also before `run` has begun (`run` then returns at once).
class KeyWatcher {
public:
    virtual ~KeyWatcher() = default;
    // Empty on success, else why the desktop's keys cannot be watched (for the log and the teacher).
    virtual std::string install() = 0;
    virtual void run(const std::function<void()>& onChord) = 0;
    virtual void stop() = 0;
};

// The module's one entry point; a new watcher (not yet installed), owned by the caller.
using OpenKeyWatcherFn = KeyWatcher* (*)();
inline constexpr const char* kKeyWatchModuleFile = "marovinta-keywatch.so";
inline constexpr const char* kOpenKeyWatcherSymbol = "marovinta_open_key_watcher_v1";

// The desktop's watcher: the X11 one from the module beside the program when an X display is named, else
// a watcher whose `install` fails with the reason (Wayland-only or no display at all).
std::unique_ptr<KeyWatcher> openDesktopKeyWatcher();

}  // namespace mv::platform
