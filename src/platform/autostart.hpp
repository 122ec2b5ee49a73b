// Start at login: the per-user list of programs the desktop starts when the teacher logs in.
// On Linux each entry is an XDG autostart file "<config>/autostart/<name>.desktop".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv::platform {

// The command an entry starts (its Exec line), or nothing when there is no such entry.
std::optional<std::string> autostartCommand(std::string_view name);

// Creates or replaces the entry so that it starts `program` with no arguments.
Status setAutostartProgram(std::string_view name, const std::filesystem::path& program);

// The Exec value that starts `program` alone: quoted and escaped as the desktop-entry format wants,
// so a path with blanks, quotes or "$" stays one argument and is never expanded. Nothing for a path
// that cannot be written there (a line break).
std::optional<std::string> autostartExecValue(const std::filesystem::path& program);

}  // namespace mv::platform
