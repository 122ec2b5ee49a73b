/*
 * Checks how one record item becomes a line of text, and how the joining helper treats blank
 * parts.
 */
#include "records/record_items.hpp"

#include <gtest/gtest.h>

#include <array>

namespace mv {
namespace {

TEST(RecordItemLine, FollowsTheNeisFormOfEachItemType) {
    struct Case {
        const char* type;
        const char* f1;
        const char* f2;
        const char* f3;
        const char* f4;
        const char* line;
    };
    // Blank fields vanish with their separators, and with nothing left to enclose the brackets go
    // too, as for the third award. Readings ignore f3 and volunteer work ignores f4. A blank f1
    // gives an empty line whatever else is filled in, and an ideographic space counts as blank.
    const Case cases[] = {
        {"award", "교내 과학탐구대회", "금상", "", "2026.05.10.", "교내 과학탐구대회(금상, 2026.05.10.)"},
        {"award", "교내 과학탐구대회", "금상", "○○중학교장", "2026.05.10.", "교내 과학탐구대회(금상, ○○중학교장, 2026.05.10.)"},
        {"award", " 표창 ", " ", "\t", "", "표창"},
        {"cert", "워드프로세서", "", "대한상공회의소", "", "워드프로세서(대한상공회의소)"},
        {"reading", "어린왕자", "생텍쥐페리", "", "", "어린왕자(생텍쥐페리)"},
        {"reading", "어린왕자", "생텍쥐페리", "1학기", "", "어린왕자(생텍쥐페리)"},
        {"reading", "어린왕자", "", "1학기", "", "어린왕자"},
        {"volunteer", "환경정화", "4시간", "구청", "2026.04.01.", "환경정화 4시간 (구청)"},
        {"volunteer", "환경정화", "", "구청", "", "환경정화 (구청)"},
        {"volunteer", "환경정화", "4시간", "", "", "환경정화 4시간"},
        {"award", "", "금상", "교장", "2026.05.10.", ""},
        {"reading", "\u3000 ", "저자", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.f1);
        EXPECT_EQ(formatRecordItem({.item_type = c.type, .f1 = c.f1, .f2 = c.f2, .f3 = c.f3, .f4 = c.f4}), c.line);
    }
}

TEST(RecordItemLine, JoinNonEmptyTrimsAndSkipsBlanks) {
    const std::array<std::string_view, 4> parts{" 가 ", "", "  ", "나"};
    EXPECT_EQ(joinNonEmpty(parts, ", "), "가, 나");
    // An empty list of parts gives an empty string.
    EXPECT_EQ(joinNonEmpty(std::span<const std::string_view>(), ", "), "");
}

}  // namespace
}  // namespace mv
