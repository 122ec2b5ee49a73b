// The paste session's keyboard layer: a desktop-wide watcher thread that turns each paste chord (Ctrl+V,
// seen by a `platform::KeyWatcher`) into one delayed call of the session's advance.
//
// A chord schedules the callback 250 ms later; chords while one is pending, or while the callback runs,
// are ignored, so holding Ctrl+V down advances once per finished window. The watcher only observes: the
// paste itself reaches the focused program unchanged.
//
// The watcher and the timer are injected (`NeisHotkeyOptions`), so tests drive every case without a
// display; the program uses one process-wide instance with the desktop's watcher and real timers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/key_watcher.hpp"
#include "util/result.hpp"

namespace mv {

// Runs `task` once, `delay` from now, on a thread that is not the caller's.
using DelayScheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;

// A detached thread per task, sleeping out the delay.
DelayScheduler threadDelayScheduler();

struct NeisHotkeyOptions {
    std::function<std::unique_ptr<platform::KeyWatcher>()> openWatcher = platform::openDesktopKeyWatcher;
    DelayScheduler schedule = threadDelayScheduler();
    std::chrono::milliseconds advanceDelay{250};
    // How long a registration waits for the watcher to be in place before it reports failure.
    std::chrono::milliseconds installWait{1000};
};

class NeisHotkey {
public:
    explicit NeisHotkey(NeisHotkeyOptions options = {});
    // Stops the watcher and waits for its thread.
    ~NeisHotkey();
    NeisHotkey(const NeisHotkey&) = delete;
    NeisHotkey& operator=(const NeisHotkey&) = delete;

    // Sets the callback and, when no watcher runs, starts one; waits (up to `installWait`) until it watches.
    // A failure names why in Korean and leaves no watcher and no callback behind.
    Status registerNeisHotkey(std::function<void()> callback);
    // Clears the callback and ends the watcher, also one still being installed: it removes itself as
    // soon as it is in place.
    void unregisterNeisHotkey();
    // One paste chord: schedules the callback unless one is pending or none is set.
    void firePasteAdvance();

    // Whether a watcher thread is running (started and not yet finished).
    bool watching() const;

private:
    struct Shared;
    void watch();

    NeisHotkeyOptions options_;
    std::shared_ptr<Shared> shared_;  // also held by scheduled advances, which may outlive this object
};

// The program's one instance: the desktop's watcher, real timers.
NeisHotkey& processNeisHotkey();

}  // namespace mv
