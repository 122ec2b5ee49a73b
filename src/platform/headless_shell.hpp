// The shell without a window: events go to connected pages, window calls only keep their state, dialogs
// answer "cancelled" and the clipboard lives in memory. Used by `marovinta --headless` and by tests.
//
// Tests that need a chosen file give the shell an answers file (MAROVINTA_TEST_DIALOG_ANSWERS, read by
// main only): each open or save dialog then takes that file's next line as the chosen path, and an empty
// or missing line means "cancelled". The file is read at every dialog, so a test may append answers as
// it goes. A multiple-file dialog takes the paths of one line, separated by tabs.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/shell.hpp"
#include "rpc/event_hub.hpp"

namespace mv::platform {

class HeadlessShell final : public Shell {
public:
    HeadlessShell(EventHub& events, std::function<void()> onQuit, std::string dialogAnswersFile = {})
        : events_(events), onQuit_(std::move(onQuit)), dialogAnswersFile_(std::move(dialogAnswersFile)) {}

    void emit(std::string_view event, const nlohmann::json& payload) override { events_.publish(event, payload); }
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool onTop) override { alwaysOnTop_ = onTop; }
    // What the page last asked for; there is no window to keep above the others.
    bool alwaysOnTop() const { return alwaysOnTop_; }
    void quit() override {
        if (onQuit_) onQuit_();
    }
    std::optional<std::string> openFileDialog(const FileDialogOptions&) override { return nextDialogAnswer(); }
    std::optional<std::string> saveFileDialog(const FileDialogOptions&) override { return nextDialogAnswer(); }
    // Several files chosen at once stand on one answer line, separated by tabs.
    std::vector<std::string> openFilesDialog(const FileDialogOptions&) override;
    Result<std::string> clipboardText() override {
        std::lock_guard lock(clipboardMu_);
        return clipboard_;
    }
    Status setClipboardText(std::string_view text) override {
        std::lock_guard lock(clipboardMu_);
        clipboard_ = std::string(text);
        return {};
    }
    Status openWithDefault(std::string_view urlOrPath) override;

private:
    std::optional<std::string> nextDialogAnswer();

    EventHub& events_;
    std::function<void()> onQuit_;
    const std::string dialogAnswersFile_;
    std::mutex dialogMu_;
    std::size_t dialogsAnswered_ = 0;
    std::mutex clipboardMu_;
    std::string clipboard_;
    std::atomic<bool> alwaysOnTop_ = false;
};

}  // namespace mv::platform
