// Base64 in the standard alphabet with padding, as stored in cipher texts and exchanged for file contents.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mv::base64 {

std::string encode(std::string_view bytes);

// The decoded bytes, or nothing when `text` is not canonical padded standard Base64.
std::optional<std::string> decode(std::string_view text);

}  // namespace mv::base64
