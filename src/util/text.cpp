/*
 * Cleans UTF-8 text byte by byte: it trims and collapses white space, lower-cases ASCII, counts
 * code points and brings text to normal form C. Trimming and collapsing rest on one recogniser
 * that gives the byte length of a space at a position, so they agree on what counts as white
 * space. Normalising first tries a cheap byte scan and goes through ICU when that scan cannot
 * vouch for the text. No state is kept between calls.
 */
#include "util/text.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

namespace mv::text {

namespace {

// Length of the white-space character starting at `s[i]`, or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    if (c == 0xC2 && i + 1 < s.size() && (b(i + 1) == 0x85 || b(i + 1) == 0xA0)) return 2;  // U+0085, U+00A0
    // The remaining spaces take three bytes, so this check also keeps the two reads below inside
    // text that ends in a cut-off sequence.
    if (i + 2 >= s.size()) return 0;
    const unsigned c1 = b(i + 1), c2 = b(i + 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
        return 3;                                         // U+2000–U+200A, U+2028, U+2029, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
    return 0;
}

// Length of the white-space character that ends at `s[end - 1]`, or 0.
std::size_t spaceBefore(std::string_view s, std::size_t end) {
    // Tries longer starts until a space fills the gap up to `end` exactly. For U+3000 (E3 80 80)
    // lengths 1 and 2 begin on a continuation byte and give 0; length 3 matches.
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (spaceAt(s, end - len) == len) return len;
    }
    return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const std::size_t n = spaceAt(s, begin);
        if (n == 0) break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const std::size_t n = spaceBefore(s, end);
        if (n == 0) break;
        end -= n;
    }
    // A view into the caller's bytes, so it must not outlive them. For blank text `begin` has
    // reached the end and the view is empty.
    return s.substr(begin, end - begin);
}

std::string collapseSpace(std::string_view s) {
    const std::string_view trimmed = trimSpace(s);
    std::string out;
    out.reserve(trimmed.size());
    bool inSpace = false;
    for (std::size_t i = 0; i < trimmed.size();) {
        if (const std::size_t n = spaceAt(trimmed, i); n > 0) {
            // The blank is written at the first space of a run, so "a", two spaces, "b" gives "a
            // b". Trimming beforehand rules out a blank at either end.
            if (!inSpace) out += ' ';
            inSpace = true;
            i += n;
        } else {
            out += trimmed[i];
            inSpace = false;
            ++i;
        }
    }
    return out;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Bytes of multi-byte characters are 0x80 or above and fall outside this range, whether
        // char is signed or not.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string normalizeId(std::string_view s) { return asciiLower(trimSpace(s)); }

std::size_t codePointCount(std::string_view s) {
    std::size_t count = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

namespace {

// True when every character of `s` is below U+0300 or a precomposed Hangul syllable: such text is in
// normal form C already and holds no zero-width character, which is most Korean prompts.
bool plainlyNormal(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
        } else if (c >= 0xC2 && c <= 0xCB && i + 1 < s.size()) {  // U+0080–U+02FF
            i += 2;
        } else if (c >= 0xEA && c <= 0xED && i + 2 < s.size()) {  // U+A000–U+DFFF, narrowed below
            const char32_t cp = ((c & 0x0F) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(s[i + 2]) & 0x3F);
            if (cp < 0xAC00 || cp > 0xD7A3) return false;
            i += 3;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string nfcWithoutZeroWidth(std::string_view s) {
    if (plainlyNormal(s)) return std::string(s);

    const icu::UnicodeString in =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    // Zero-width characters go before normalising, since one between a letter and its accent would
    // block composition: e, U+200B, U+0301 becomes é.
    icu::UnicodeString kept;
    for (int32_t i = 0; i < in.length();) {
        const UChar32 c = in.char32At(i);
        // Steps two units over a surrogate pair, so characters beyond U+FFFF stay whole.
        i += U16_LENGTH(c);
        if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF) continue;
        kept.append(c);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString normal;
    if (U_SUCCESS(status)) normal = nfc->normalize(kept, status);
    // Without a working normaliser the text still comes back, stripped but not composed.
    if (U_FAILURE(status)) normal = kept;
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace mv::text
