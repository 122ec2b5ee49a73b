/*
 * Builds paths from environment variables, the password database and /proc, without creating the
 * folders it names. homeDir is the common base: configDir, replicaDir and keyDir fall back on it,
 * and appDataDir builds on configDir. A missing source leads to the next one or to nullopt, so
 * callers must cope with an unknown home.
 */
#include "core/startup/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace mv::paths {

namespace {

// An empty variable counts as unset, so an empty HOME falls through to the password database.
std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<fs::path> homeDir() {
    if (auto home = env("HOME")) return fs::path(*home);
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr && *pw->pw_dir != '\0')
        return fs::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> configDir() {
    // A relative value is skipped, since its meaning would shift with the working folder.
    if (auto xdg = env("XDG_CONFIG_HOME"); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
    if (auto home = homeDir()) return *home / ".config";
    return std::nullopt;
}

fs::path appDataDir() {
    if (auto config = configDir()) return *config / "Marovinta";
    std::error_code ec;
    // With ec, a failing current_path gives an empty path instead of throwing, which leaves the
    // relative path "Marovinta".
    return fs::current_path(ec) / "Marovinta";
}

std::optional<fs::path> replicaDir() {
    if (auto home = homeDir()) return *home / ".marovinta";
    return std::nullopt;
}

std::optional<fs::path> keyDir() {
    if (auto appdata = env("APPDATA")) return fs::path(*appdata) / "marovinta";
    if (auto home = homeDir()) return *home / ".marovinta" / "marovinta";
    return std::nullopt;
}

fs::path tempDir() {
    if (auto tmp = env("TMPDIR")) return fs::path(*tmp);
    return fs::path("/tmp");
}

std::optional<fs::path> executablePath() {
    std::error_code ec;
    auto self = fs::canonical("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return self;
}

std::vector<fs::path> besideProgram(std::string_view name) {
    const auto self = executablePath();
    if (!self) return {};
    const fs::path folder = self->parent_path();
    return {folder / name, folder.parent_path() / name};
}

}  // namespace mv::paths
