// The NEIS paste session: the adopted texts of one record type go onto the clipboard one student after
// the other, the next one a moment after each Ctrl+V the teacher presses anywhere on the desktop.
//
// The session lives in `App` (pasteQueue, pasteIdx, pasteActive under pasteMu); the keyboard layer is a
// `NeisHotkey`. A start succeeds only once the desktop's Ctrl+V watcher is in place: where it cannot be
// (no X11 display, Wayland only), the start fails and no session is left running, so the page sends the
// teacher to the manual copy list instead.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;
class NeisHotkey;

inline constexpr const char* kNeisPasteAdvanceEvent = "neis:paste-advance";
inline constexpr const char* kNeisPasteDoneEvent = "neis:paste-done";

// Starts (or restarts at the first student) a session over the records of `collectNeisAutoRecords` whose
// text is not blank: {active, total, index: 1, number, name, hotkey: "Ctrl+V"}.
Result<nlohmann::json> StartNeisPasteSession(App& app, NeisHotkey& hotkey, std::string_view recordType,
                                             std::string_view area);
void StopNeisPasteSession(App& app, NeisHotkey& hotkey);
// {active: false}, or {active, total, index (one-based; length + 1 after the last), hotkey, number, name}.
nlohmann::json NeisPasteSessionStatus(App& app);
// The hotkey's callback: the next student's text to the clipboard, or "neis:paste-done" after the last.
void neisPasteAdvance(App& app);

}  // namespace mv
