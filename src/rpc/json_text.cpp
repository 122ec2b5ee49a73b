/*
 * Appends a JSON value to a buffer the caller owns, walking arrays and objects recursively so that
 * the pieces land directly in one string. Strings and object keys take one route, which picks
 * between a local escaper and the library's dump() by length and UTF-8 validity. Other scalars go
 * to dump(), so number formatting stays the library's own.
 */
#include "rpc/json_text.hpp"

#include <simdjson.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace mv {

namespace {

using Json = nlohmann::json;

// Shorter strings gain nothing from the fast path.
constexpr std::size_t kFastStringBytes = 256;

// The replace handler matters: with the default strict one, dump() throws on invalid UTF-8.
std::string dumped(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The escapes dump() writes for a valid UTF-8 string: the short forms, \u00xx for the other control
// characters, everything else as it is.
void appendEscaped(std::string& out, std::string_view text) {
    static constexpr std::array<bool, 256> kSpecial = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 0x20; ++c) table[c] = true;
        table['"'] = table['\\'] = true;
        return table;
    }();
    // Eight bytes at a time: a word holds none of them when no byte is below 0x20, '"' or '\\'.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    const auto plainWord = [](std::uint64_t v) {
        // Subtracting 1 sets the top bit of a zero byte, and ~x discards bytes that had it
        // already. XOR with a repeated character turns its matches into zero bytes. UTF-8 bytes
        // from 0x80 up therefore count as plain.
        const auto zeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
        return (((v - kOnes * 0x20) & ~v & kHighs) | zeroByte(v ^ (kOnes * '"')) | zeroByte(v ^ (kOnes * '\\'))) == 0;
    };
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    std::size_t done = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i % 8 == 0) {
            std::uint64_t word;
            while (i + 8 <= text.size() && (std::memcpy(&word, text.data() + i, 8), plainWord(word))) i += 8;
            // Skipping words can land exactly on the end: 256 plain bytes leave i at 256, where
            // text[i] must not be read.
            if (i >= text.size()) break;
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (!kSpecial[c]) continue;
        // Plain runs are copied whole. For ab"c the quote at i = 2 flushes ab, done becomes 3, and
        // the final append adds c.
        out.append(text, done, i - done);
        done = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0x0f];
            }
        }
    }
    out.append(text, done, text.size() - done);
    out += '"';
}

void appendString(std::string& out, const std::string& text) {
    // Invalid text must go to dump(), since appendEscaped copies bytes from 0x80 up unchanged and
    // would replace nothing.
    if (text.size() < kFastStringBytes || !simdjson::validate_utf8(text.data(), text.size())) {
        out += dumped(Json(text));
        return;
    }
    appendEscaped(out, text);
}

}  // namespace

void appendJsonText(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: return appendString(out, value.get_ref<const std::string&>());
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                // The comma goes before each item but the first, so an empty array yields [].
                if (!first) out += ',';
                first = false;
                appendJsonText(out, item);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                appendString(out, it.key());
                out += ':';
                appendJsonText(out, it.value());
            }
            out += '}';
            return;
        }
        default: out += dumped(value);
    }
}

}  // namespace mv
