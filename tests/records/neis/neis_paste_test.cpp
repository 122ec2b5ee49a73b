// The paste session with a scripted desktop watcher and a hand-moved clock: each Ctrl+V moves the
// clipboard to the next student a quarter second later, presses inside that quarter second are ignored,
// and a start succeeds only once the watcher is in place.
#include "records/neis/neis_paste.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/startup/app.hpp"
#include "platform/key_watcher.hpp"
#include "platform/shell.hpp"
#include "records/neis/neis_paste_hotkey.hpp"
#include "records/notes/opinion.hpp"
#include "records/records_fixture.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The window as the session sees it: the clipboard and the events, recorded.
class RecordingShell final : public platform::Shell {
public:
    void emit(std::string_view event, const json& payload) override {
        std::lock_guard lock(mu);
        events.emplace_back(std::string(event), payload);
    }
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions&) override { return {}; }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions&) override { return {}; }
    Result<std::string> clipboardText() override {
        std::lock_guard lock(mu);
        return clipboard;
    }
    Status setClipboardText(std::string_view text) override {
        std::lock_guard lock(mu);
        clipboard = std::string(text);
        return {};
    }
    Status openWithDefault(std::string_view) override { return {}; }

    // Hands over the recorded events and empties the list, so the next call returns just what was
    // emitted in between.
    std::vector<std::pair<std::string, json>> takeEvents() {
        std::lock_guard lock(mu);
        return std::exchange(events, {});
    }

    // Guards the clipboard and the events, because a session may be started on a thread other than
    // the test's own.
    std::mutex mu;
    std::string clipboard;
    std::vector<std::pair<std::string, json>> events;
};

// The desktop's keyboard, scripted: installation can be refused or held back, and `press` is one Ctrl+V.
struct Desktop {
    std::mutex mu;
    std::condition_variable changed;
    std::string refuse;             // install answers this when not empty
    bool holdInstall = false;       // install waits until released
    // Goes up before install() waits, so a test can tell that an installation is under way, and it
    // is never reset: 0 means that no watcher was tried at all.
    int installsBegun = 0;
    int running = 0;                // watchers inside run()
    int alive = 0;                  // watchers made and not yet destroyed
    std::function<void()> onChord;  // of the running watcher

    void release() {
        std::lock_guard lock(mu);
        holdInstall = false;
        changed.notify_all();
    }
    // The predicate runs with mu held, so it can read the fields directly but must not lock mu
    // again. Code that changes a field a predicate reads has to notify `changed`, or the wait may
    // sleep through the change. The answer is false when the time runs out.
    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds timeout = 5s) {
        std::unique_lock lock(mu);
        return changed.wait_for(lock, timeout, pred);
    }
    // One Ctrl+V seen by the running watcher; false when none runs.
    bool press() {
        // The callback is copied under the lock and called without it. A chord handler that led
        // back into the watcher while mu was held would deadlock, since the mutex is not
        // recursive.
        std::function<void()> chord;
        {
            std::lock_guard lock(mu);
            chord = onChord;
        }
        if (!chord) return false;
        chord();
        return true;
    }
};

// A watcher that does nothing by itself: install() and run() block on the Desktop's condition
// variable until a test or stop() lets them go on. It keeps a reference, so the Desktop has to
// outlive every watcher; the alive count lets a test wait for that.
class ScriptedWatcher final : public platform::KeyWatcher {
public:
    explicit ScriptedWatcher(Desktop& desktop) : desktop_(desktop) {
        std::lock_guard lock(desktop_.mu);
        ++desktop_.alive;
    }
    ~ScriptedWatcher() override {
        std::lock_guard lock(desktop_.mu);
        --desktop_.alive;
        // Wakes tests that wait for alive to reach 0; without it they would sleep until their
        // timeout.
        desktop_.changed.notify_all();
    }
    std::string install() override {
        std::unique_lock lock(desktop_.mu);
        ++desktop_.installsBegun;
        desktop_.changed.notify_all();
        // Only release() ends this wait; stop() does not. A stopped or timed-out watcher thus
        // stays in install() until the test lets it go, which is the situation two of the tests
        // below need.
        desktop_.changed.wait(lock, [this] { return !desktop_.holdInstall; });
        // An empty string means the watcher is in place; other text is the reason for the refusal.
        return desktop_.refuse;
    }
    void run(const std::function<void()>& onChord) override {
        std::unique_lock lock(desktop_.mu);
        ++desktop_.running;
        desktop_.onChord = onChord;
        desktop_.changed.notify_all();
        // stopped_ is never cleared, so a stop() that comes before run() is not lost: the wait
        // then ends at once.
        desktop_.changed.wait(lock, [this] { return stopped_; });
        // From here on press() finds no callback and returns false.
        desktop_.onChord = nullptr;
        --desktop_.running;
        desktop_.changed.notify_all();
    }
    void stop() override {
        std::lock_guard lock(desktop_.mu);
        stopped_ = true;
        desktop_.changed.notify_all();
    }

private:
    Desktop& desktop_;
    bool stopped_ = false;  // under desktop_.mu
};

// A clock that moves only when the test says so; tasks run on the test's thread as their time comes.
class FakeClock {
public:
    // The returned function holds a pointer to this clock, which must therefore outlive whoever
    // schedules with it. It has no way to cancel: a task once given runs as soon as its time is
    // reached.
    DelayScheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> task) {
            std::lock_guard lock(mu_);
            tasks_.push_back({now_ + delay, std::move(task)});
        };
    }
    // Steps from one due task to the next instead of jumping to the end. A task that schedules
    // another one does so at its own due time, and the new one still runs in this call if it falls
    // within the range.
    void advance(std::chrono::milliseconds by) {
        const auto until = now() + by;
        for (;;) {
            std::function<void()> task;
            {
                // The task is taken out of the list under the lock but run after the lock is
                // released, because it may call the scheduler, which locks the same mutex.
                std::lock_guard lock(mu_);
                // Of several tasks with the same due time, min_element finds the first, so they
                // run in the order in which they were scheduled.
                auto due = std::ranges::min_element(tasks_, {}, &Task::due);
                // A task due exactly at `until` still runs: with a delay of 250 ms, advancing by
                // 249 ms does nothing and 1 ms more triggers it.
                if (due == tasks_.end() || due->due > until) break;
                now_ = due->due;
                task = std::move(due->task);
                tasks_.erase(due);
            }
            task();
        }
        std::lock_guard lock(mu_);
        now_ = until;
    }
    std::chrono::milliseconds now() {
        std::lock_guard lock(mu_);
        return now_;
    }

private:
    struct Task {
        std::chrono::milliseconds due;
        std::function<void()> task;
    };
    std::mutex mu_;
    std::chrono::milliseconds now_{0};
    std::vector<Task> tasks_;
};

class PasteSession : public test::RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        // The session reaches the clipboard and sends its events through app.ctx, so it has to
        // point at the recording shell before a start.
        app.ctx = &shell;
    }
    void TearDown() override {
        // The hotkey goes first, while the shell, desktop and clock it works with still exist. The
        // context is cleared next, because app belongs to the base fixture and outlives this
        // class's shell.
        hotkey.reset();
        app.ctx = nullptr;
    }

    // Every openWatcher call makes a new ScriptedWatcher on the same Desktop, so the Desktop's
    // counts cover all watchers of a test. Calling this again replaces the hotkey.
    void makeHotkey(std::chrono::milliseconds installWait = 1000ms) {
        hotkey = std::make_unique<NeisHotkey>(NeisHotkeyOptions{
            .openWatcher = [this] { return std::make_unique<ScriptedWatcher>(desktop); },
            .schedule = clock.scheduler(),
            .advanceDelay = 250ms,
            .installWait = installWait});
    }

    // Three students out of number order, each with an adopted opinion.
    void threeOpinions() {
        addStudent("s3", 3, "박셋");
        addStudent("s1", 1, "김하나");
        addStudent("s2", 2, "이둘");
        ASSERT_TRUE(SaveOpinionRecord(app, "s3", "셋째 의견"));
        ASSERT_TRUE(SaveOpinionRecord(app, "s1", "첫째 의견"));
        ASSERT_TRUE(SaveOpinionRecord(app, "s2", "둘째 의견"));
    }

    // A successful start has the watcher in place; wait until it is also inside its loop, so a press
    // goes somewhere.
    Result<json> start() {
        auto started = StartNeisPasteSession(app, *hotkey, "behavior", "");
        // A failed start has no running watcher, and waiting for one would just use up the
        // timeout.
        if (started) EXPECT_TRUE(desktop.waitFor([this] { return desktop.running == 1; }));
        return started;
    }

    // Members are destroyed in reverse order, so the hotkey, which uses the three above it, has to
    // stay last.
    RecordingShell shell;
    Desktop desktop;
    FakeClock clock;
    std::unique_ptr<NeisHotkey> hotkey;
};

// The total is fixed at 3 to fit threeOpinions().
json advanceEvent(int index, int number, const char* name) {
    return {{"index", index}, {"total", 3}, {"number", number}, {"name", name}};
}

TEST_F(PasteSession, EachCtrlVMovesTheClipboardToTheNextStudentAndTheLastOneEndsIt) {
    threeOpinions();
    makeHotkey();
    auto started = start();
    ASSERT_TRUE(started) << started.error().message;
    EXPECT_EQ(*started, json({{"active", true}, {"total", 3}, {"index", 1}, {"number", 1}, {"name", "김하나"},
                              {"hotkey", "Ctrl+V"}}));
    EXPECT_EQ(shell.clipboard, "첫째 의견");

    struct Step {
        const char* clipboard;
        json event;
        json status;
    };
    // A null event stands for "neis:paste-done", which carries no data. After it the index is 4 of
    // 3, and the status has no number or name.
    const std::vector<Step> steps = {
        {"둘째 의견", advanceEvent(2, 2, "이둘"),
         {{"active", true}, {"total", 3}, {"index", 2}, {"number", 2}, {"name", "이둘"}, {"hotkey", "Ctrl+V"}}},
        {"셋째 의견", advanceEvent(3, 3, "박셋"),
         {{"active", true}, {"total", 3}, {"index", 3}, {"number", 3}, {"name", "박셋"}, {"hotkey", "Ctrl+V"}}},
        // After the last student: done, still active, the clipboard left as it is.
        {"셋째 의견", nullptr, {{"active", true}, {"total", 3}, {"index", 4}, {"hotkey", "Ctrl+V"}}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.clipboard);
        ASSERT_TRUE(desktop.press());
        // Stops 1 ms short of the delay, so that together with the next step the move is pinned to
        // exactly 250 ms.
        clock.advance(249ms);
        EXPECT_TRUE(shell.takeEvents().empty()) << "nothing moves before the quarter second is over";
        clock.advance(1ms);
        const auto events = shell.takeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, step.event.is_null() ? "neis:paste-done" : "neis:paste-advance");
        EXPECT_EQ(events[0].second, step.event);
        EXPECT_EQ(shell.clipboard, step.clipboard);
        EXPECT_EQ(NeisPasteSessionStatus(app), step.status);
    }
    // Every further press says "done" again.
    ASSERT_TRUE(desktop.press());
    clock.advance(250ms);
    const auto again = shell.takeEvents();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].first, "neis:paste-done");

    StopNeisPasteSession(app, *hotkey);
    EXPECT_EQ(NeisPasteSessionStatus(app), json({{"active", false}}));
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.alive == 0; }));
    EXPECT_FALSE(hotkey->watching());
}

TEST_F(PasteSession, PressesWhileAnAdvanceIsPendingAreIgnored) {
    struct Case {
        const char* name;
        std::vector<std::chrono::milliseconds> pressesAt;  // from the first press
        int advances;
    };
    // In the key repeat the press at 0 ms is carried out at 250 ms, and those from 30 to 240 ms
    // are ignored. The press at 270 ms starts the second advance, due at 520 ms, and those from
    // 300 to 390 ms fall inside it: 2 in all.
    const std::vector<Case> cases = {
        {"two presses 100 ms apart", {0ms, 100ms}, 1},
        {"key repeat every 30 ms for 400 ms", {0ms, 30ms, 60ms, 90ms, 120ms, 150ms, 180ms, 210ms, 240ms, 270ms, 300ms,
                                                330ms, 360ms, 390ms}, 2},
        {"two presses 300 ms apart", {0ms, 300ms}, 2},
    };
    threeOpinions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new hotkey and session for each case, so that no pending advance or position carries
        // over from the case before.
        makeHotkey();
        ASSERT_TRUE(start());
        shell.takeEvents();
        auto at = clock.now();
        for (const auto when : c.pressesAt) {
            // `when` counts from the first press, so the time already elapsed is taken off: after
            // 30 ms, the press at 60 ms needs another 30 ms.
            clock.advance(when - (clock.now() - at));
            ASSERT_TRUE(desktop.press());
        }
        // Long enough for the last pending advance to run before the events are counted.
        clock.advance(1000ms);
        const auto events = shell.takeEvents();
        EXPECT_EQ(static_cast<int>(events.size()), c.advances);
        StopNeisPasteSession(app, *hotkey);
        hotkey.reset();
    }
}

TEST_F(PasteSession, TheChordIsVWithAControlKeyHeld) {
    using platform::KeyKind;
    struct Case {
        KeyKind key;
        bool pressed;
        platform::ControlKeys control;
        bool chord;
    };
    // All three conditions have to hold: the key is V, it is going down, and a control key is
    // held, whichever side it is on.
    const std::vector<Case> cases = {
        {KeyKind::V, true, {.left = true}, true},
        {KeyKind::V, true, {.right = true}, true},
        {KeyKind::V, true, {}, false},                 // V alone
        {KeyKind::V, false, {.left = true}, false},    // the release of V
        {KeyKind::Control, true, {.left = true}, false},
        {KeyKind::Other, true, {.left = true}, false},  // Ctrl+C and the like
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::isPasteChord(c.key, c.pressed, c.control), c.chord)
            << static_cast<int>(c.key) << " pressed=" << c.pressed << " ctrl=" << c.control.held();
}

TEST_F(PasteSession, AStartWithoutAWatcherFailsAndLeavesNoSession) {
    threeOpinions();
    // The watcher's reason has to reach the caller word for word, which is why the same string is
    // compared with the error below.
    desktop.refuse = "이 화면에서는 Ctrl+V를 감지할 수 없습니다 (X11 디스플레이 없음)";
    makeHotkey();
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, desktop.refuse);
    EXPECT_EQ(NeisPasteSessionStatus(app), json({{"active", false}}));
    EXPECT_FALSE(hotkey->watching());
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.alive == 0; }));

    // Once the desktop can be watched, the next start works.
    desktop.refuse.clear();
    // Uses the same hotkey object, so a refused start must leave nothing in it that blocks a later
    // one.
    ASSERT_TRUE(start());
    EXPECT_TRUE(hotkey->watching());
}

TEST_F(PasteSession, NothingAdoptedIsRefusedBeforeAnyWatcherStarts) {
    addStudent("s1", 1, "김하나");
    addStudent("s2", 2, "이둘");
    // An opinion of blanks alone counts as not adopted, and s2 has none at all, so there is
    // nothing to paste.
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", " \n\t "));
    makeHotkey();
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "채택된 내용이 없습니다. 먼저 생성·채택하세요");
    // The texts are checked before the keyboard is touched: no installation was begun and the
    // clipboard is unchanged.
    EXPECT_EQ(desktop.installsBegun, 0);
    EXPECT_EQ(shell.clipboard, "");
}

TEST_F(PasteSession, AStopBeforeTheWatcherIsReadyStillRemovesIt) {
    threeOpinions();
    makeHotkey();
    // Set before the starter thread exists, so it needs no lock here.
    desktop.holdInstall = true;
    std::optional<Result<json>> started;
    std::thread starter([&] { started = start(); });
    // Without this wait the stop could come before the start had done anything, and the test would
    // not reach the moment it is about.
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.installsBegun == 1; }));
    StopNeisPasteSession(app, *hotkey);
    desktop.release();
    // `started` is written by the other thread and may be read once that thread has been joined.
    // The interrupted start must report a failure and not a session that is already over.
    starter.join();
    ASSERT_TRUE(started.has_value());
    EXPECT_FALSE(*started);
    EXPECT_EQ(NeisPasteSessionStatus(app), json({{"active", false}}));
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.alive == 0; }));
    EXPECT_EQ(desktop.running, 0);
    EXPECT_FALSE(hotkey->watching());
}

TEST_F(PasteSession, AWatcherTooSlowToStartFailsTheStartAndRemovesItselfLater) {
    threeOpinions();
    // The test never moves FakeClock, so these 50 ms pass in real time, while the held
    // installation cannot finish.
    makeHotkey(50ms);
    desktop.holdInstall = true;
    auto started = start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "Ctrl+V 감지를 제때 시작하지 못했습니다");
    EXPECT_EQ(NeisPasteSessionStatus(app), json({{"active", false}}));
    // The start has already failed, but its watcher is still inside install(). Once let go, it has
    // to clean up after itself, as no one else is waiting for it.
    desktop.release();
    EXPECT_TRUE(desktop.waitFor([&] { return desktop.alive == 0; }));
    EXPECT_EQ(desktop.running, 0);
    EXPECT_FALSE(hotkey->watching());
}

TEST_F(PasteSession, StartStopStartLeavesOneWatcherAndTheNewSessionWorks) {
    threeOpinions();
    makeHotkey();
    // Each stop is followed at once by another start, so a new watcher may be made while the old
    // one is still ending.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(start());
        StopNeisPasteSession(app, *hotkey);
    }
    ASSERT_TRUE(start());
    ASSERT_TRUE(desktop.waitFor([&] { return desktop.running == 1; }));
    // The five earlier watchers must be gone by now; one left over would show up here as a higher
    // count.
    EXPECT_EQ(desktop.alive, 1);
    shell.takeEvents();
    ASSERT_TRUE(desktop.press());
    clock.advance(250ms);
    const auto events = shell.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    // The new session starts again at the first student, so one press leads to index 2.
    EXPECT_EQ(events[0].second, advanceEvent(2, 2, "이둘"));
}

TEST_F(PasteSession, AnAdvanceDueAfterAStopChangesNothing) {
    threeOpinions();
    makeHotkey();
    ASSERT_TRUE(start());
    shell.takeEvents();
    ASSERT_TRUE(desktop.press());
    // The advance is already scheduled and FakeClock cannot drop it, so it still runs at 250 ms
    // and has to notice that its session is over.
    StopNeisPasteSession(app, *hotkey);
    StopNeisPasteSession(app, *hotkey);  // twice, harmless
    clock.advance(250ms);
    EXPECT_TRUE(shell.takeEvents().empty());
    EXPECT_EQ(shell.clipboard, "첫째 의견");
    EXPECT_EQ(NeisPasteSessionStatus(app), json({{"active", false}}));
}

TEST_F(PasteSession, AStopWithoutAStartIsHarmless) {
    makeHotkey();
    StopNeisPasteSession(app, *hotkey);
    EXPECT_EQ(NeisPasteSessionStatus(app), json({{"active", false}}));
    EXPECT_EQ(desktop.installsBegun, 0);
}

}  // namespace
}  // namespace mv
