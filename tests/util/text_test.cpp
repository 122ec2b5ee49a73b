// The normal form in which personal data is looked for.
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mv::text {
namespace {

TEST(TextTest, NfcWithoutZeroWidthComposesAndDropsInvisibleCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain ascii 123", "plain ascii 123"},
        {"김지후 학생, Ça va", "김지후 학생, Ça va"},
        {"\u1100\u1175\u11B7\u110C\u1175\u1112\u116E", "김지후"},  // conjoining jamo
        {"가\u11A8", "각"},                                        // a syllable and a final consonant
        {"e\u0301cole", "\u00E9cole"},
        {"김\u200B지\u200C후\u200D \u2060이\uFEFF서연", "김지후 이서연"},
        {"「지후」… ０１０", "「지후」… ０１０"},  // full-width forms are not folded
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(nfcWithoutZeroWidth(in), out) << in;
}

TEST(TextTest, WhiteSpaceIsTheUnicodeSetWhenTrimmingAndCollapsing) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  가  나\t\n다 ", "가 나 다"},
        {"\u3000성명\u00A0\u00A0이름\u2028", "성명 이름"},
        {"\u0085a\u1680\u202Fb\u205F", "a b"},
        {"a\u200Bb", "a\u200Bb"},  // a zero-width space is not white space
        {" \t ", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(collapseSpace(in), out) << in;
    EXPECT_TRUE(isBlank("\u3000 \r\n"));
    EXPECT_FALSE(isBlank(" . "));
}

}  // namespace
}  // namespace mv::text
