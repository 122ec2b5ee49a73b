// Small text helpers shared by the stores: white-space trimming that knows Unicode spaces and ASCII
// lower-casing for identifiers such as e-mail addresses and login ids.
#pragma once

#include <string>
#include <string_view>

namespace mv::text {

// `s` without leading and trailing white space: ASCII white space and the Unicode space characters
// (no-break space, ideographic space and the other separators), as typed into Korean forms.
std::string_view trimSpace(std::string_view s);

// trimSpace, and every run of white space inside replaced by one blank.
std::string collapseSpace(std::string_view s);

// True when `s` holds nothing but white space (or nothing).
inline bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

// ASCII letters lower-cased; other bytes (Hangul, other UTF-8) unchanged.
std::string asciiLower(std::string_view s);

// Number of Unicode code points of UTF-8 text (lengths for people and models count these).
std::size_t codePointCount(std::string_view s);

// `s` in Unicode normal form C with the zero-width characters (U+200B–U+200D, U+2060, U+FEFF) left out:
// the form in which decomposed or invisibly split text compares equal to what it shows.
std::string nfcWithoutZeroWidth(std::string_view s);

// trimSpace and asciiLower together: the normal form of e-mail addresses and login ids.
std::string normalizeId(std::string_view s);

}  // namespace mv::text
