#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace mv::base64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0x80;  // any value with this bit set is not a Base64 digit

constexpr std::array<std::uint8_t, 256> makeReverse() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = 0xff;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    return table;
}

constexpr auto kReverse = makeReverse();

std::uint8_t digit(char c) { return kReverse[static_cast<unsigned char>(c)]; }

// The value of a digit already shifted to its place in a quad's 24 bits, one table per place; a
// character that is not a digit sets bit 24, so one test refuses a whole quad.
constexpr std::uint32_t kNotADigit = 1u << 24;

constexpr std::array<std::uint32_t, 256> makePlaced(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = kReverse[c] & kInvalid ? kNotADigit : static_cast<std::uint32_t>(kReverse[c]) << shift;
    return table;
}

constexpr auto kPlaced0 = makePlaced(18);
constexpr auto kPlaced1 = makePlaced(12);
constexpr auto kPlaced2 = makePlaced(6);
constexpr auto kPlaced3 = makePlaced(0);

}  // namespace

// Both directions size their output once and write through a pointer: appending one character at a
// time cost as much as the AES-GCM work of a short field.
std::string encode(std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::string out((size + 2) / 3 * 4, '\0');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3, o += 4) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = kAlphabet[(v >> 6) & 63];
        o[3] = kAlphabet[v & 63];
    }
    if (const std::size_t rest = size - i; rest != 0) {
        const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    const std::size_t size = text.size();
    if (size % 4 != 0) return std::nullopt;
    if (size == 0) return std::string();
    // Padding only at the very end of the last quad: one "=" or two. Any other "=" is not a digit below.
    const std::size_t padding = text[size - 1] != '=' ? 0 : text[size - 2] != '=' ? 1 : 2;
    std::string out(size / 4 * 3 - padding, '\0');
    char* o = out.data();
    const char* in = text.data();
    const std::size_t fullQuads = padding == 0 ? size : size - 4;
    const auto* u = reinterpret_cast<const unsigned char*>(in);
    for (std::size_t i = 0; i < fullQuads; i += 4, o += 3) {
        const std::uint32_t n = kPlaced0[u[i]] | kPlaced1[u[i + 1]] | kPlaced2[u[i + 2]] | kPlaced3[u[i + 3]];
        if (n & kNotADigit) return std::nullopt;
        o[0] = static_cast<char>(n >> 16);
        o[1] = static_cast<char>((n >> 8) & 0xff);
        o[2] = static_cast<char>(n & 0xff);
    }
    if (padding != 0) {
        const char* q = in + size - 4;
        const std::uint8_t a = digit(q[0]), b = digit(q[1]), c = padding == 1 ? digit(q[2]) : 0;
        if (((a | b | c) & kInvalid) != 0) return std::nullopt;
        // Canonical form only: the bits that padding leaves unused must be zero.
        if (padding == 1 ? (c & 3) != 0 : (b & 15) != 0) return std::nullopt;
        const std::uint32_t n = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
        o[0] = static_cast<char>(n >> 16);
        if (padding == 1) o[1] = static_cast<char>((n >> 8) & 0xff);
    }
    return out;
}

}  // namespace mv::base64
