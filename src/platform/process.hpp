// Child processes: started from an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "util/result.hpp"

namespace mv::platform {

// Starts `argv[0]` (searched on PATH) with the given arguments in a session of its own, standard
// streams on /dev/null, and returns without waiting; the child is reaped in the background.
Status spawnDetached(const std::vector<std::string>& argv);

// Opens a web address or a file with the desktop's default handler ("xdg-open"; the environment
// variable MAROVINTA_OPENER names another program, which tests use to record what was opened).
Status openWithDefaultHandler(const std::string& target);

}  // namespace mv::platform
