/*
 * Pins down how raw bytes become text: a table of byte strings goes through the decoder, and each
 * answer must both equal the expected text and be valid UTF-8.
 */
#include <gtest/gtest.h>

#include "documents/hwp/hwp_convert.hpp"
#include "documents/text/text_decode.hpp"

namespace mv {
namespace {

using documents::decodeTextOutput;
using documents::isValidUtf8;

TEST(DecodeTextOutput, FollowsTheByteOrderMarkThenUtf8ThenEucKr) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // Inputs holding NUL bytes carry an explicit length, since a plain literal would stop at the
    // first NUL.
    const std::vector<Case> cases = {
        // "가A" and U+1F600 as a surrogate pair, with an odd last byte that is dropped.
        {"UTF-16 with mark", std::string("\xFF\xFE\x00\xAC\x41\x00\x3D\xD8\x00\xDE\x7A", 11), "가A\xF0\x9F\x98\x80"},
        {"UTF-16 lone surrogate", std::string("\xFF\xFE\x3D\xD8\x41\x00", 6), "\xEF\xBF\xBD" "A"},
        {"UTF-8 with mark", "\xEF\xBB\xBF학교", "학교"},
        {"plain UTF-8", "가정통신문\r\n둘째 줄", "가정통신문\r\n둘째 줄"},
        {"EUC-KR", "\xC7\xD0\xB1\xB3 \xB0\xA1\xC1\xA4", "학교 가정"},
        {"neither", "\xC7\xD0\xFF\xFF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        const auto text = decodeTextOutput(c.bytes);
        EXPECT_EQ(text, c.text) << c.what;
        EXPECT_TRUE(isValidUtf8(text)) << c.what;
    }
}

TEST(DecodeTextOutput, NeverAnswersInvalidUtf8AfterAMark) {
    // C0 AF is also a valid EUC-KR pair, but the mark rules out that fallback, so each bad byte
    // becomes U+FFFD.
    EXPECT_EQ(decodeTextOutput("\xEF\xBB\xBF\xC0\xAF ok"), "\xEF\xBF\xBD\xEF\xBF\xBD ok");
}

TEST(ExtractPlaceholders, KeepsEachWholeMatchOnceInOrder) {
    EXPECT_EQ(extractPlaceholders("{{이름}} 님, {{ 날짜 }}에 {{이름}} 학생이"),
              (std::vector<std::string>{"{{이름}}", "{{ 날짜 }}"}));
    // Single braces and an empty pair of double braces are not placeholders.
    EXPECT_TRUE(extractPlaceholders("자리 표시 없음 {하나} {{}}").empty());
}

}  // namespace
}  // namespace mv
