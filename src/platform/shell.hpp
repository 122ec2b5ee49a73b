// What the core needs of the desktop shell: events to the page, the window, dialogs, clipboard and
// the system's default handler. The window build (GTK + WebKitGTK) and the headless build implement it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv::platform {

struct FileFilter {
    std::string displayName;               // "한글 문서 (*.hwp)"
    std::vector<std::string> patterns;     // {"*.hwp", "*.hwpx"}
};

struct FileDialogOptions {
    std::string title;
    std::string defaultDirectory;
    std::string defaultFilename;
    std::vector<FileFilter> filters;
};

class Shell {
public:
    virtual ~Shell() = default;

    // One event to every listening page: name such as "ai:chunk", payload any JSON value.
    virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;

    virtual void showWindow() = 0;
    virtual void hideWindow() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    // Ends the shell's run; the process exits once it returns.
    virtual void quit() = 0;

    // The chosen path, or nothing when the teacher cancelled (always nothing without a window).
    virtual std::optional<std::string> openFileDialog(const FileDialogOptions& options) = 0;
    virtual std::optional<std::string> saveFileDialog(const FileDialogOptions& options) = 0;
    // The chosen files in the order given, or none when cancelled. A shell without a multiple-choice
    // dialog offers its single-file one.
    virtual std::vector<std::string> openFilesDialog(const FileDialogOptions& options) {
        auto one = openFileDialog(options);
        if (!one) return {};
        return {std::move(*one)};
    }

    virtual Result<std::string> clipboardText() = 0;
    virtual Status setClipboardText(std::string_view text) = 0;

    // Opens a web address or a file with the system's default handler.
    virtual Status openWithDefault(std::string_view urlOrPath) = 0;

    // A JPEG picture of what the window shows (at most 1280 pixels wide, quality 70); empty when there
    // is no window to picture, as in a headless run.
    virtual Result<std::string> captureWindowJpeg() { return std::string(); }
};

}  // namespace mv::platform
