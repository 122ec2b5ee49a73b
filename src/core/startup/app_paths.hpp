// Every folder question of the program answered in one place (home, configuration, data, temp).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace mv::paths {

namespace fs = std::filesystem;

// $HOME, else the password database's entry; nothing when neither is known.
std::optional<fs::path> homeDir();

// $XDG_CONFIG_HOME when set and absolute, else ~/.config; nothing without a home folder.
std::optional<fs::path> configDir();

// The application data folder: "Marovinta" under the configuration folder, or under the working
// folder when the configuration folder is unknown. Not created here.
fs::path appDataDir();

// The folder of the store replica: ".marovinta" under the home folder.
std::optional<fs::path> replicaDir();

// The folder of "secure.key" and "secrets.json": "marovinta" under $APPDATA when it is set, else under
// ".marovinta" in the home folder.
std::optional<fs::path> keyDir();

// $TMPDIR when set, else /tmp.
fs::path tempDir();

// The running program's own path with symbolic links resolved.
std::optional<fs::path> executablePath();

// The places a file shipped with the program may sit, as absolute paths: beside the running program, then
// one folder up (for the programs of the test and benchmark folders). Empty when the program's own path
// is unknown.
std::vector<fs::path> besideProgram(std::string_view name);

}  // namespace mv::paths
