/*
 * Reads and writes the desktop entry that starts a program at login. One path rule serves both
 * directions, so an entry written under a name is found again under it. Writing builds the whole
 * text first, puts it in a temporary file and then renames that over the entry.
 */
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/startup/app_paths.hpp"
#include "platform/autostart.hpp"

namespace mv::platform {

namespace {

std::optional<std::filesystem::path> entryPath(std::string_view name) {
    auto config = paths::configDir();
    if (!config) return std::nullopt;
    return *config / "autostart" / (std::string(name) + ".desktop");
}

}  // namespace

std::optional<std::string> autostartExecValue(const std::filesystem::path& program) {
    const std::string text = program.string();
    // A line break would end the Exec line inside the path, and no escaping here could carry it.
    if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    // First the Exec quoting rules, then the general string escaping of desktop entries.
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    // The second pass also doubles the backslashes the first one added: a dollar sign in the path
    // ends up behind two backslashes, and one backslash becomes four.
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

std::optional<std::string> autostartCommand(std::string_view name) {
    auto path = entryPath(name);
    if (!path) return std::nullopt;
    std::ifstream in(*path);
    if (!in) return std::nullopt;
    std::string line;
    while (std::getline(in, line)) {
        // The value comes back still quoted and escaped, in the form autostartExecValue produces.
        if (line.starts_with("Exec=")) return line.substr(5);
    }
    return std::nullopt;
}

Status setAutostartProgram(std::string_view name, const std::filesystem::path& program) {
    auto path = entryPath(name);
    if (!path) return fail("configuration folder unknown");
    auto exec = autostartExecValue(program);
    if (!exec) return fail("program path cannot be started at login");
    std::error_code ec;
    std::filesystem::create_directories(path->parent_path(), ec);
    if (ec) return fail("cannot create " + path->parent_path().string() + ": " + ec.message());

    std::ostringstream body;
    body << "[Desktop Entry]\nType=Application\nName=marovinta\nComment=marovinta 교사용 앱\nExec=" << *exec
         << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    const auto tmp = path->string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << body.str();
        // The flush brings out write errors, such as a full disk, before the old entry is
        // replaced.
        if (!out.flush()) return fail("cannot write " + tmp);
    }
    std::filesystem::rename(tmp, *path, ec);
    if (ec) return fail("cannot replace " + path->string() + ": " + ec.message());
    return {};
}

}  // namespace mv::platform
