// The desktop window as the program sees it. The window (GTK, WebKitGTK and the tray) lives in a module of
// its own beside the program, "marovinta-window.so", loaded only when a display is there: headless runs and
// tests never map those libraries, which would otherwise be most of the start-up time and of the memory.
// The module reaches the rest of the program only through `WindowHost`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/shell.hpp"
#include "util/result.hpp"

namespace mv::platform {

struct WindowOptions {
    std::string title;
    int width = 1280;
    int height = 800;
    int minWidth = 900;
    int minHeight = 600;
    double background[3] = {15, 23, 42};
};

// What the window needs of the program: where events go, the system's default handler, the way out and a
// folder for throw-away files.
struct WindowHost {
    std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
    std::function<Status(std::string_view urlOrPath)> openWithDefault;
    std::function<void()> onQuit;
    std::filesystem::path tempDir;
};

class WindowShell : public Shell {
public:
    // Shows the window and loads the interface from the given address. Main thread.
    virtual void open(const std::string& url) = 0;
    // Runs the window's main loop until quit.
    virtual void run() = 0;
    // Builds the tray icon and its menu; safe from any thread. `iconPng` is the icon file's bytes.
    virtual void startTray(std::string_view iconPng) = 0;
};

// The module's one entry point. Opens the display (taking the toolkit's own arguments out of argc/argv) and
// builds the hidden window; nullptr when no display can be opened.
using OpenWindowFn = WindowShell* (*)(int* argc, char*** argv, const WindowOptions* options, WindowHost* host);
inline constexpr const char* kWindowModuleFile = "marovinta-window.so";
inline constexpr const char* kOpenWindowSymbol = "marovinta_open_window_v1";

// Whether a window could be shown at all: a display named in the environment (or the default Wayland
// socket). Without one the module is not even loaded.
bool displayMayBeThere();

// Loads the module from beside the program and opens the window. Nothing when there is no display or the
// module cannot be loaded (the reason goes to the log); the program then serves headless.
std::unique_ptr<WindowShell> openWindowShell(int& argc, char**& argv, const WindowOptions& options, WindowHost host);

}  // namespace mv::platform
