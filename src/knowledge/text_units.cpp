/*
 * Walks UTF-8 text one code point at a time, to measure, trim and cut it without splitting a valid
 * character. decodeAt is the base: the loops advance by the length it returns, which is at least
 * 1, so they end on broken input too. splitAt instead searches for a single byte. The returned
 * views point into the caller's text and must not outlive it.
 */
#include "knowledge/text_units.hpp"

namespace mv::knowledge {

// Needs i < s.size(): the first byte is read unchecked. The lead byte fixes the length, the
// payload bits and the smallest value that length may encode.
CodePoint decodeAt(std::string_view s, std::size_t i) {
    // Length 1 makes the caller resume at the very next byte, so a cut-off E2 82 at the end counts
    // as two characters.
    constexpr CodePoint invalid{0xFFFD, 1};
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return {c, 1};
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        value = c & 0x1F;
        minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        value = c & 0x0F;
        minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        value = c & 0x07;
        minimum = 0x10000;
    } else {
        return invalid;
    }
    if (i + length > s.size()) return invalid;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(i + k);
        if ((next & 0xC0) != 0x80) return invalid;
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects overlong forms and surrogates: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
    // 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return invalid;
    return {value, length};
}

bool isSpace(char32_t c) {
    switch (c) {
    case U'\t':
    case U'\n':
    case 0x0B:
    case 0x0C:
    case U'\r':
    case U' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000: return true;
    default: return c >= 0x2000 && c <= 0x200A;
    }
}

std::size_t countCodePoints(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += decodeAt(s, i).length) ++count;
    return count;
}

std::string_view lastCodePoints(std::string_view s, std::size_t n) {
    const std::size_t total = countCodePoints(s);
    if (total <= n) return s;
    // With 5 code points and n = 2, the first 3 are stepped over from the front, on the same
    // boundaries the count used.
    std::size_t skip = total - n;
    std::size_t i = 0;
    while (skip > 0) {
        i += decodeAt(s, i).length;
        --skip;
    }
    return s.substr(i);
}

std::vector<std::string_view> codePointViews(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t length = decodeAt(s, i).length;
        out.push_back(s.substr(i, length));
        i += length;
    }
    return out;
}

std::string_view trimSpaces(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const CodePoint cp = decodeAt(s, begin);
        if (!isSpace(cp.value)) break;
        begin += cp.length;
    }
    // Scanning forward keeps multi-byte characters whole; the end is the end of the last non-space.
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        const CodePoint cp = decodeAt(s, i);
        i += cp.length;
        if (!isSpace(cp.value)) end = i;
    }
    return s.substr(begin, end - begin);
}

std::vector<std::string_view> splitWords(std::string_view s) {
    std::vector<std::string_view> words;
    // npos means "not inside a word"; otherwise this is the byte offset where the current word
    // began.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const CodePoint cp = decodeAt(s, i);
        if (isSpace(cp.value)) {
            if (start != std::string_view::npos) words.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += cp.length;
    }
    if (start != std::string_view::npos) words.push_back(s.substr(start));
    return words;
}

// An ASCII `sep` never cuts a character, since the bytes of multi-byte sequences are all 0x80 or
// above. Empty input gives one empty piece.
std::vector<std::string_view> splitAt(std::string_view s, char sep) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace mv::knowledge
