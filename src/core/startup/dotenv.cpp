/*
 * Turns .env text into a map and copies it into the process environment. loadDotEnv reads the
 * whole file, parseDotEnv splits it into lines and resolves the quoting, and setenv then adds the
 * names not yet set. Lines without '=' or with an invalid key are dropped silently; only a file
 * that cannot be opened or read gives an error.
 */
#include "core/startup/dotenv.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace mv {

namespace {

std::string_view trim(std::string_view s) {
    // Carriage returns count as blanks, so CR LF lines parse like LF lines.
    const auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    const auto end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

bool validKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.';
        if (!ok) return false;
    }
    return !(key[0] >= '0' && key[0] <= '9');
}

std::string unquoteDouble(std::string_view body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (body[i] == '\\' && i + 1 < body.size()) {
            const char next = body[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            out += body[i];
        }
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> parseDotEnv(std::string_view text) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const auto end = text.find('\n', pos);
        std::string_view line = trim(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // Going one past the end stops the loop after a last line that has no line feed.
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("export ")) line = trim(line.substr(7));
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (!validKey(key)) continue;
        std::string_view value = trim(line.substr(eq + 1));
        std::string parsed;
        // Without a second quote the value reaches the last branch and keeps its opening quote.
        if (value.size() >= 2 && value.front() == '\'' && value.find('\'', 1) != std::string_view::npos) {
            parsed = std::string(value.substr(1, value.find('\'', 1) - 1));
        } else if (value.size() >= 2 && value.front() == '"') {
            // The closing quote is the first one not escaped by a backslash.
            std::size_t close = 1;
            while (close < value.size() && value[close] != '"') close += value[close] == '\\' ? 2 : 1;
            // For "ab" in quotes, close is 3 and two characters are taken. With no closing quote
            // the rest of the line is the value, and min bounds a close that an escape pushed past
            // the end.
            parsed = unquoteDouble(value.substr(1, std::min(close, value.size()) - 1));
        } else {
            // The blank is required: a#b stays whole, while a #b becomes a.
            if (const auto hash = value.find(" #"); hash != std::string_view::npos) value = trim(value.substr(0, hash));
            parsed = std::string(value);
        }
        // A key given twice keeps its later value.
        out[std::string(key)] = std::move(parsed);
    }
    return out;
}

Status loadDotEnv(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot open " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return fail("cannot read " + file.string());
    for (const auto& [key, value] : parseDotEnv(text.str())) setenv(key.c_str(), value.c_str(), 0);
    return {};
}

}  // namespace mv
