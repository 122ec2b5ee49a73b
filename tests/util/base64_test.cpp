/*
 * Checks the Base64 codec from util/base64.hpp in two ways: against a short table of known texts
 * and refusals, and against a slow encoder and decoder defined here. Seeded random bytes and
 * damaged texts go through both implementations, and the results must be equal, including whether
 * a text is refused. A last sweep walks through the padded endings of a single quad, where the
 * leftover bits decide acceptance.
 */
#include "util/base64.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace mv {
namespace {

// The first implementation, one character at a time, kept as the reference: every stored cipher text
// was written by it, so the codec must give the same text for every input and refuse the same texts.
namespace reference {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its 6-bit value, or -1 when it is outside the alphabet. The loop stops
// at 64 so the literal's terminating NUL stays at -1, and the unsigned cast keeps indexes
// non-negative where char is signed.
constexpr std::array<std::int8_t, 256> makeReverse() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kReverse = makeReverse();

// Packs three bytes into 24 bits and emits them as four 6-bit indexes. One or two leftover bytes
// are shifted to the top, so the unused low bits are zero: "f" is 0x66, giving indexes 25 and 32,
// hence "Zg==".
std::string encode(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v =
            (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Returns nullopt for a refused text, while empty input gives an empty string. "=" counts as
// padding only in the last two places of the last quad; elsewhere it reaches kReverse, which holds
// -1 for it.
std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::array<int, 4> v{};
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                ++padding;
                v[k] = 0;
                continue;
            }
            // Once padding has begun, nothing but padding may follow, which refuses "Zg=a".
            if (padding > 0) return std::nullopt;
            v[k] = kReverse[static_cast<unsigned char>(c)];
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += static_cast<char>((n >> 16) & 0xff);
        if (padding < 2) out += static_cast<char>((n >> 8) & 0xff);
        if (padding < 1) out += static_cast<char>(n & 0xff);
        // Bits that belong to no output byte must be zero, or several texts would decode to the
        // same bytes. In "Zm9=" the 9 is 61, and 61 & 3 is 1, so it is refused; "Zm8=" has 60 and
        // passes.
        if ((padding == 1 && (v[2] & 3) != 0) || (padding == 2 && (v[1] & 15) != 0)) return std::nullopt;
    }
    return out;
}

}  // namespace reference

std::string randomBytes(std::mt19937& rng, std::size_t size) {
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
}

TEST(Base64, KnownTextsAndRefusals) {
    struct Encoded {
        std::string_view bytes;
        std::string_view text;
    };
    // The bytes fb ff bf split into 62, 63, 62, 63, so this entry covers the last two alphabet
    // characters.
    const Encoded known[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                             {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                             {"foobar", "Zm9vYmFy"}, {std::string_view("\xfb\xff\xbf", 3), "+/+/"},
                             {"학생", "7ZWZ7IOd"}};
    for (const auto& k : known) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(base64::encode(k.bytes), k.text);
        EXPECT_EQ(base64::decode(k.text), std::string(k.bytes));
    }
    // Not canonical padded standard Base64: each is refused, never read leniently.
    for (std::string_view refused : {"Zg", "Zg=", "Zm9vY", "Zh==", "Zm9=", "Zg==Zg==", "Z===", "====", "=Zg=",
                                     "Zg=a", "Zm-v", "Zm_v", "Zm9v\n", " Zm9v", "Zm9v====", "Zm 9v"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(base64::decode(refused), std::nullopt);
    }
    // The explicit length keeps the NUL inside the view; without it the text would end at "Zm" and
    // be refused for its length alone.
    EXPECT_EQ(base64::decode(std::string_view("Zm\0v", 4)), std::nullopt);
}

TEST(Base64, GivesTheReferenceOutputForEveryInput) {
    // The fixed seed makes each run draw the same sequence, so a reported round can be reproduced.
    std::mt19937 rng(20261218);
    // Encoding: random bytes of every short length and some long ones.
    for (int round = 0; round < 20000; ++round) {
        // The first 10000 rounds cycle through lengths 0 to 69, which covers each remainder modulo
        // three; later ones go up to 599.
        const std::string bytes = randomBytes(rng, round < 10000 ? round % 70 : rng() % 600);
        const std::string text = base64::encode(bytes);
        ASSERT_EQ(text, reference::encode(bytes)) << round;
        ASSERT_EQ(base64::decode(text), std::optional<std::string>(bytes)) << round;
    }
    // Decoding: canonical texts with one character changed, texts drawn from the alphabet and padding
    // only (mostly not canonical), and arbitrary bytes.
    constexpr std::string_view kNear = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=-_ \n\r.\0\x80\xff";
    for (int round = 0; round < 60000; ++round) {
        std::string text;
        switch (round % 3) {
            case 0: {
                // At least one byte is encoded, so text is not empty and the modulo below never
                // divides by zero.
                text = reference::encode(randomBytes(rng, 1 + rng() % 40));
                text[rng() % text.size()] = kNear[rng() % kNear.size()];
                break;
            }
            case 1: {
                // A quarter of the draws take a length from 0 to 12, mostly not a multiple of
                // four; the others pass the length check and exercise the character checks.
                text.resize(rng() % 4 == 0 ? rng() % 13 : (1 + rng() % 10) * 4);
                for (char& c : text) c = kNear[rng() % 66];  // the alphabet, "=", "-" and "_"
                break;
            }
            default:
                text = randomBytes(rng, (rng() % 8) * 4);
        }
        ASSERT_EQ(base64::decode(text), reference::decode(text)) << round << ": " << text;
    }
    // Every padded ending of one quad: the unused bits of the last character decide canonical form.
    for (const char* kAlphabet = reference::kAlphabet; *kAlphabet != '\0'; ++kAlphabet) {
        for (char c : std::string_view(reference::kAlphabet)) {
            for (const std::string& text : {std::string("QU") + *kAlphabet + "=", std::string("Q") + c + "==",
                                           std::string("Q") + c + *kAlphabet + "=", std::string("Q") + c + "=" + *kAlphabet}) {
                ASSERT_EQ(base64::decode(text), reference::decode(text)) << text;
            }
        }
    }
}

}  // namespace
}  // namespace mv
