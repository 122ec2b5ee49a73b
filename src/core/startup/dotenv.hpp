// The optional ".env" file of the working folder: variables for the outside services' addresses and keys.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv {

// Parses "KEY=VALUE" lines: blank lines and "#" comments skipped, an "export " prefix allowed, values
// in single quotes taken as written, in double quotes with \n \" \\ escapes, unquoted values cut at " #".
std::map<std::string, std::string> parseDotEnv(std::string_view text);

// Loads the file into the environment; variables already set keep their values.
Status loadDotEnv(const std::filesystem::path& file);

}  // namespace mv
