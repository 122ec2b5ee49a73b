// The desktop shell on Linux: a GTK window with a WebKitGTK view of the interface, a tray icon, file
// dialogs and the clipboard. GTK runs on the main thread; calls from other threads are posted to it. Built
// into the window module only (see platform/window_shell.hpp), never into the program itself.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/window_shell.hpp"

namespace mv::platform {

class GtkShell final : public WindowShell {
public:
    // Call after gtk_init_check succeeded; builds the (hidden) window.
    GtkShell(const WindowOptions& options, WindowHost host);
    ~GtkShell() override;

    void open(const std::string& url) override;
    void run() override;
    void startTray(std::string_view iconPng) override;

    void emit(std::string_view event, const nlohmann::json& payload) override { host_.emit(event, payload); }
    void showWindow() override;
    void hideWindow() override;
    void setAlwaysOnTop(bool onTop) override;
    void quit() override;
    std::optional<std::string> openFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> saveFileDialog(const FileDialogOptions& options) override;
    std::vector<std::string> openFilesDialog(const FileDialogOptions& options) override;
    Result<std::string> clipboardText() override;
    Status setClipboardText(std::string_view text) override;
    Status openWithDefault(std::string_view urlOrPath) override { return host_.openWithDefault(urlOrPath); }
    // From any thread but the main one: waits for the web view's snapshot of its visible part.
    Result<std::string> captureWindowJpeg() override;

private:
    struct Widgets;
    WindowHost host_;
    Widgets* widgets_;
    std::atomic<bool> quitting_{false};
};

}  // namespace mv::platform
