// Text files written by the word processor, in whatever encoding it chose, read as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace mv::documents {

// FF FE: UTF-16 little-endian; EF BB BF: UTF-8 without its mark; valid UTF-8 as it stands; else EUC-KR
// (with the Windows additions). What still does not decode becomes U+FFFD, so the answer is always
// valid UTF-8.
std::string decodeTextOutput(std::string_view bytes);

bool isValidUtf8(std::string_view s);

// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitizeUtf8(std::string_view s);

}  // namespace mv::documents
