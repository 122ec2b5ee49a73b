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

}  // namespace
}  // namespace mv::text
