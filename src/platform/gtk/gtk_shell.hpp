// The desktop shell on Linux: a GTK window with a WebKitGTK view of the interface, a tray icon, file
// dialogs and the clipboard. GTK runs on the main thread; calls from other threads are posted to it.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "rpc/event_hub.hpp"

namespace mv::platform {

struct WindowOptions {
    std::string title;
    int width = 1280;
    int height = 800;
    int minWidth = 900;
    int minHeight = 600;
    double background[3] = {15, 23, 42};
};

class GtkShell final : public Shell {
public:
    // Call after gtk_init_check succeeded; builds the (hidden) window.
    GtkShell(EventHub& events, const WindowOptions& options, std::function<void()> onQuit);
    ~GtkShell() override;

    // Shows the window and loads the interface from the given address. Main thread.
    void open(const std::string& url);
    // Runs the GTK main loop until quit.
    void run();

    // Builds the tray icon and its menu; safe from any thread. `iconPng` is the icon file's bytes.
    void startTray(std::string_view iconPng);

    void emit(std::string_view event, const nlohmann::json& payload) override { events_.publish(event, payload); }
    void showWindow() override;
    void hideWindow() override;
    void setAlwaysOnTop(bool onTop) override;
    void quit() override;
    std::optional<std::string> openFileDialog(const FileDialogOptions& options) override;
    std::optional<std::string> saveFileDialog(const FileDialogOptions& options) override;
    Result<std::string> clipboardText() override;
    Status setClipboardText(std::string_view text) override;
    Status openWithDefault(std::string_view urlOrPath) override;

private:
    struct Widgets;
    EventHub& events_;
    std::function<void()> onQuit_;
    Widgets* widgets_;
    std::atomic<bool> quitting_{false};
};

}  // namespace mv::platform
