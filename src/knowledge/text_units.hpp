// Code-point helpers for the knowledge index: Korean text is measured, split and cut by characters,
// never by bytes, and white space means every Unicode space a teacher's document may hold.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace mv::knowledge {

// The code point starting at `s[i]` and its length in bytes. A byte that starts no valid UTF-8 sequence
// counts as one character of its own (U+FFFD), so broken text is still measured and never split
// inside a valid character.
struct CodePoint {
    char32_t value;
    std::size_t length;
};
CodePoint decodeAt(std::string_view s, std::size_t i);

// Unicode White_Space (ASCII blanks, no-break space, the typographic spaces, ideographic space, ...).
bool isSpace(char32_t c);

// Number of code points (each undecodable byte counts as one).
std::size_t countCodePoints(std::string_view s);

// The last `n` code points of `s` (all of `s` when it has no more).
std::string_view lastCodePoints(std::string_view s, std::size_t n);

// Each code point of `s` as a view of its bytes.
std::vector<std::string_view> codePointViews(std::string_view s);

// `s` without leading and trailing white space.
std::string_view trimSpaces(std::string_view s);

// The words of `s`: the runs between white space, empty runs left out.
std::vector<std::string_view> splitWords(std::string_view s);

// `s` cut at every `sep`, keeping empty pieces ("a\n" gives "a" and "").
std::vector<std::string_view> splitAt(std::string_view s, char sep);

}  // namespace mv::knowledge
