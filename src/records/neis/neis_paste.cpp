/*
 * Walks a queue of student texts across the clipboard, one step per hotkey callback. Starting
 * fills the queue, puts the first text on the clipboard and registers the callback; each advance
 * moves the index and reports it as an event. The session fields in App are touched under pasteMu,
 * while clipboard, events and hotkey calls run outside the lock.
 */
#include "records/neis/neis_paste.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/startup/app.hpp"
#include "platform/shell.hpp"
#include "records/neis/neis_bridge.hpp"
#include "records/neis/neis_paste_hotkey.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

constexpr const char* kHotkeyName = "Ctrl+V";

void toClipboard(App& app, const std::string& text) {
    if (app.ctx == nullptr) return;
    // A failed write is just logged, so the session goes on and its index still moves.
    if (auto written = app.ctx->setClipboardText(text); !written)
        logLine("[NEIS Paste] the clipboard could not be written: {}", written.error().message);
}

void emit(App& app, const char* event, const nlohmann::json& payload) {
    if (app.ctx != nullptr) app.ctx->emit(event, payload);
}

void clearSession(App& app) {
    std::lock_guard lock(app.pasteMu);
    app.pasteActive = false;
    app.pasteQueue.clear();
    app.pasteIdx = 0;
}

}  // namespace

Result<nlohmann::json> StartNeisPasteSession(App& app, NeisHotkey& hotkey, std::string_view recordType,
                                             std::string_view area) {
    auto records = collectNeisAutoRecords(app, recordType, area);
    std::erase_if(records, [](const NeisAutoInputRecord& r) { return text::trimSpace(r.text).empty(); });
    // Students of different classes can share a number; a stable sort keeps them in collected
    // order.
    std::ranges::stable_sort(records, {}, &NeisAutoInputRecord::number);
    if (records.empty()) return fail("채택된 내용이 없습니다. 먼저 생성·채택하세요");

    // Copied because the queue is moved away next and may advance once the watcher runs.
    const NeisAutoInputRecord first = records.front();
    const auto total = records.size();
    {
        std::lock_guard lock(app.pasteMu);
        app.pasteQueue = std::move(records);
        app.pasteIdx = 0;
        app.pasteActive = true;
    }
    toClipboard(app, first.text);
    // Success only with the watcher in place: a session nobody's Ctrl+V can move would look alive.
    if (auto watching = hotkey.registerNeisHotkey([&app] { neisPasteAdvance(app); }); !watching) {
        clearSession(app);
        return std::unexpected(watching.error());
    }
    return nlohmann::json{{"active", true},     {"total", total},      {"index", 1},
                          {"number", first.number}, {"name", first.name}, {"hotkey", kHotkeyName}};
}

void StopNeisPasteSession(App& app, NeisHotkey& hotkey) {
    // Unregistered first; a callback that still arrives after the clearing finds no active session
    // and returns.
    hotkey.unregisterNeisHotkey();
    clearSession(app);
}

nlohmann::json NeisPasteSessionStatus(App& app) {
    std::lock_guard lock(app.pasteMu);
    if (!app.pasteActive) return {{"active", false}};
    nlohmann::json status{{"active", true},
                          {"total", app.pasteQueue.size()},
                          {"index", app.pasteIdx + 1},
                          {"hotkey", kHotkeyName}};
    // After the last student the index equals the queue size, so number and name are left out.
    if (app.pasteIdx < app.pasteQueue.size()) {
        status["number"] = app.pasteQueue[app.pasteIdx].number;
        status["name"] = app.pasteQueue[app.pasteIdx].name;
    }
    return status;
}

void neisPasteAdvance(App& app) {
    NeisAutoInputRecord next;
    std::size_t index = 0;
    std::size_t total = 0;
    {
        std::lock_guard lock(app.pasteMu);
        if (!app.pasteActive) return;
        total = app.pasteQueue.size();
        index = app.pasteIdx + 1;
        // With 3 students the index goes 0, 1, 2, then 3. A further callback computes 4, is set
        // back to 3 and emits the done event again, as the session stays active until stopped.
        if (index >= total) {
            app.pasteIdx = total;
            index = total;
        } else {
            app.pasteIdx = index;
            next = app.pasteQueue[index];
        }
    }
    if (index >= total) {
        emit(app, kNeisPasteDoneEvent, nullptr);
        return;
    }
    toClipboard(app, next.text);
    emit(app, kNeisPasteAdvanceEvent,
         {{"index", index + 1}, {"total", total}, {"number", next.number}, {"name", next.name}});
}

}  // namespace mv
