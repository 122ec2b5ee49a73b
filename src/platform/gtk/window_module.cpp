// The window module's entry point, looked up by name when the program loads the module.
#include <gtk/gtk.h>

#include "platform/gtk/gtk_shell.hpp"

extern "C" __attribute__((visibility("default"))) mv::platform::WindowShell*
marovinta_open_window_v1(int* argc, char*** argv, const mv::platform::WindowOptions* options,
                         mv::platform::WindowHost* host) {
    if (!gtk_init_check(argc, argv)) return nullptr;
    return new mv::platform::GtkShell(*options, std::move(*host));
}

// The program finds the entry point by this name and calls it through this type.
static_assert(std::string_view(mv::platform::kOpenWindowSymbol) == "marovinta_open_window_v1");
[[maybe_unused]] static constexpr mv::platform::OpenWindowFn kEntryHasTheProgramsType = &marovinta_open_window_v1;
