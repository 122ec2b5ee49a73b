// Overlap of school-record texts: normalisation, pairs, the index, the best match and the operation's
// result record.
#include "records/textsim.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mv {
namespace {

using nlohmann::json;

TEST(TextSimilarity, ScoresTable) {
    struct Case {
        const char* a;
        const char* b;
        double score;
    };
    const Case cases[] = {
        {"학생은 수업에 성실히 참여함.", "학생은 수업에 성실히 참여함.", 1.0},
        {"A B", "ab", 1.0},
        {"…!?。 ,.", "학생은 참여함", 0.0},
        {"", "", 0.0},
        {"가", "가", 1.0},
        {"가", "가나", 0.0},
        // Full-width space, ideographic full stop, quotes and a symbol (☆) are dropped.
        {"「친구」와\u3000협력함。☆", "친구와 협력함", 1.0},
        // Pairs {가나, 나다} against {가나, 나라}: one shared of three.
        {"가나다", "가나라", 1.0 / 3.0},
        {"ÄB", "äb", 1.0},
        {"ababab", "aba", 1.0},  // repeated pairs collapse
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(textsim::Similarity(c.a, c.b), c.score) << c.a << " / " << c.b;
    EXPECT_EQ(textsim::normalize("A, b 3!"), U"ab3");
    EXPECT_EQ(textsim::normalize("\xff\xfe가"), U"가") << "broken bytes do not count";
}

TEST(TextSimilarity, MatchKeepsTheFirstBestAndNoneAtZero) {
    const auto tie = textsim::Match("가나다", {"다라", "가나", "나다"});
    EXPECT_EQ(tie.index, 1);
    EXPECT_DOUBLE_EQ(tie.score, 1.0 / 2.0);
    const auto none = textsim::Match("가나다", {"라마", ""});
    EXPECT_EQ(none.index, -1);
    EXPECT_EQ(none.score, 0);
}

TEST(RecordSimilarity, ResultRecordForPeersAndUnreadableInput) {
    auto result = json::parse(ComputeRecordSimilarity("학생은 수업에 성실히 참여함.",
                                                      R"(["", "전혀 다른 문장", "학생은 수업에 성실히 참여함."])"));
    EXPECT_EQ(result, json::parse(R"({"max_similarity":1.0,"peer_index":1,"individuality":0.0,"high_overlap":true})"))
        << "the index counts only the non-empty peers";

    for (const char* peers : {"", "[]", R"(["", ""])", "not json", R"({"a":"b"})"}) {
        result = json::parse(ComputeRecordSimilarity("학생은 참여함", peers));
        EXPECT_EQ(result, json::parse(R"({"max_similarity":0,"peer_index":-1,"individuality":1,"high_overlap":false})"))
            << peers;
    }

    // Five pairs each, three shared: 3 / (5 + 5 - 3) is under the line; 3 / 5 exactly at it is flagged.
    // "가나다라마바" has pairs 가나 나다 다라 라마 마바; "가나다라" has 가나 나다 다라: 3 / 5 = 0.6.
    result = json::parse(ComputeRecordSimilarity("가나다라마바", R"(["가나다라"])"));
    EXPECT_DOUBLE_EQ(result["max_similarity"].get<double>(), 0.6);
    EXPECT_TRUE(result["high_overlap"]);
    result = json::parse(ComputeRecordSimilarity("가나다라마바사", R"(["가나다라"])"));
    EXPECT_FALSE(result["high_overlap"]);
    EXPECT_EQ(json::parse(ComputeRecordSimilarity("가", R"(["가", 3, "가"])"))["peer_index"], 0);
}

}  // namespace
}  // namespace mv
