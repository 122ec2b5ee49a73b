// JSON text of an answer, byte for byte what nlohmann's dump() writes (compact, UTF-8 kept, invalid
// UTF-8 replaced by U+FFFD), with long strings written by a fast path: dump() escapes a string one
// code point at a time, which is most of the cost of answering with a document of a few MiB.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace mv {

void appendJsonText(std::string& out, const nlohmann::json& value);

}  // namespace mv
