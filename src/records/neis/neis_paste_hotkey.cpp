#include "records/neis/neis_paste_hotkey.hpp"

#include <utility>

#include "util/log.hpp"

namespace mv {

struct NeisHotkey::Shared {
    std::mutex mu;
    std::condition_variable changed;
    std::thread thread;                           // the watcher thread; joined before another starts
    bool installed = false;                       // thread started and not yet finished
    bool ready = false;                           // the watcher is in place
    bool stopRequested = false;                   // checked by the thread once the watcher is in place
    std::string installError;                     // why the last installation failed
    std::shared_ptr<platform::KeyWatcher> watcher;  // while ready
    std::function<void()> callback;
    bool pending = false;                         // an advance is scheduled or running
};

DelayScheduler threadDelayScheduler() {
    return [](std::chrono::milliseconds delay, std::function<void()> task) {
        std::thread([delay, task = std::move(task)] {
            std::this_thread::sleep_for(delay);
            task();
        }).detach();
    };
}

NeisHotkey::NeisHotkey(NeisHotkeyOptions options)
    : options_(std::move(options)), shared_(std::make_shared<Shared>()) {}

NeisHotkey::~NeisHotkey() {
    unregisterNeisHotkey();
    std::thread thread;
    {
        std::lock_guard lock(shared_->mu);
        thread = std::move(shared_->thread);
    }
    if (thread.joinable()) thread.join();
}

Status NeisHotkey::registerNeisHotkey(std::function<void()> callback) {
    auto& s = *shared_;
    std::unique_lock lock(s.mu);
    // A watcher that was asked to stop is still winding down: let it end before starting anew.
    while (s.installed && s.stopRequested) {
        if (s.thread.joinable()) {
            auto ending = std::move(s.thread);
            lock.unlock();
            ending.join();
            lock.lock();
        } else {
            s.changed.wait(lock);
        }
    }
    s.callback = std::move(callback);
    if (!s.installed) {
        if (s.thread.joinable()) s.thread.join();  // finished already: it cleared `installed` as its last step
        s.installed = true;
        s.ready = false;
        s.stopRequested = false;
        s.pending = false;
        s.installError.clear();
        s.thread = std::thread(&NeisHotkey::watch, this);
    }
    s.changed.wait_for(lock, options_.installWait, [&s] { return s.ready || !s.installed || s.stopRequested; });
    if (s.ready && !s.stopRequested) return {};
    s.callback = nullptr;
    if (!s.installed) {
        std::string why = s.installError.empty() ? "Ctrl+V 감지가 시작되기 전에 중지되었습니다" : s.installError;
        return fail(std::move(why));
    }
    if (s.stopRequested) return fail("Ctrl+V 감지가 시작되기 전에 중지되었습니다");
    // Still installing: give up on it; the thread removes the watcher as soon as it is in place.
    s.stopRequested = true;
    return fail("Ctrl+V 감지를 제때 시작하지 못했습니다");
}

void NeisHotkey::unregisterNeisHotkey() {
    std::shared_ptr<platform::KeyWatcher> watcher;
    {
        std::lock_guard lock(shared_->mu);
        shared_->callback = nullptr;
        if (!shared_->installed) return;
        shared_->stopRequested = true;
        watcher = shared_->watcher;
        shared_->changed.notify_all();
    }
    if (watcher) watcher->stop();
}

void NeisHotkey::firePasteAdvance() {
    std::function<void()> callback;
    {
        std::lock_guard lock(shared_->mu);
        if (shared_->pending || !shared_->callback) return;
        shared_->pending = true;
        callback = shared_->callback;
    }
    options_.schedule(options_.advanceDelay, [shared = shared_, callback = std::move(callback)] {
        callback();
        std::lock_guard lock(shared->mu);
        shared->pending = false;
    });
}

bool NeisHotkey::watching() const {
    std::lock_guard lock(shared_->mu);
    return shared_->installed;
}

void NeisHotkey::watch() {
    auto& s = *shared_;
    std::shared_ptr<platform::KeyWatcher> watcher = options_.openWatcher();
    std::string error = watcher ? watcher->install() : std::string("Ctrl+V 감지를 준비하지 못했습니다");
    std::unique_lock lock(s.mu);
    if (!error.empty()) {
        logLine("[NEIS Paste] the Ctrl+V watcher could not start: {}", error);
        s.installError = std::move(error);
        s.installed = false;
        s.changed.notify_all();
        return;
    }
    s.watcher = watcher;
    s.ready = true;
    const bool stopAtOnce = s.stopRequested;
    s.changed.notify_all();
    lock.unlock();
    if (!stopAtOnce) watcher->run([this] { firePasteAdvance(); });
    lock.lock();
    s.watcher.reset();
    s.ready = false;
    s.installed = false;
    s.changed.notify_all();
}

NeisHotkey& processNeisHotkey() {
    static NeisHotkey hotkey;
    return hotkey;
}

}  // namespace mv
