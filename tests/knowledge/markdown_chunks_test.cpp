// Markdown cleaning, heading paths, chunk sizes and overlap, and the two hashes of the knowledge index.
#include "knowledge/markdown_chunks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "knowledge/text_units.hpp"

namespace mv::knowledge {
namespace {

// `n` copies of one character (a Hangul syllable is one code point of three bytes).
std::string times(std::string_view character, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += character;
    return out;
}

std::vector<std::string> headings(const std::vector<chunkResult>& chunks) {
    std::vector<std::string> out;
    for (const auto& c : chunks) out.push_back(c.headingContext);
    return out;
}

TEST(MarkdownTables, CellsKeptApartAndSeparatorRowsDropped) {
    const std::pair<std::string, std::string> cases[] = {
        {"| 구분 | 내용 |", "구분  내용"},
        {"|---|:---:|", ""},
        {"| -- | --: |", ""},
        {"---", ""},
        {"--", ""},
        {"- 항목 하나", "- 항목 하나"},
        {"   들여 쓴 문장", "   들여 쓴 문장"},  // a line without "|" is kept as it was
        {"가 | 나", "가  나"},                   // a sentence with "|" is read as a row
        {"| |  |", ""},
        {"x\n|--|--|\n| a | b |\ny", "x\na  b\ny"},
        {"끝 줄\n", "끝 줄\n"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(cleanMarkdownTablesForIndex(input), expected) << input;
}

TEST(MarkdownChunks, HeadingPathsFollowTheFirstTwoLevels) {
    const std::string body = times("가", 60);
    struct Case {
        std::string markdown;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {body + "\n# A\n" + body + "\n## B\n" + body + "\n### C\n" + body + "\n### D\n" + body + "\n## E\n" +
             body,
         {"문서", "A", "A > B", "A > B > C", "A > B > D", "A > E"}},
        {"## B\n" + body + "\n## C\n" + body + "\n## D\n" + body, {"B", "B > C", "B > D"}},
        {"### 홀로\n" + body, {"홀로"}},
        {"# A\n#### 깊은 제목\n" + body, {"A"}},  // "####" is body text
        {"# A\n" + body + "\n# F\n" + body + "\n### G\n" + body, {"A", "F", "F > G"}},
        {"#제목아님\n" + body, {"문서"}},  // no space after the marker: body text
    };
    for (const auto& c : cases)
        EXPECT_EQ(headings(splitMarkdownChunks(c.markdown, "문서", 400, 100)), c.paths) << c.markdown;

    const auto chunks = splitMarkdownChunks("# A\n#### 깊은 제목\n" + body, "문서", 400, 100);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].displayText, "#### 깊은 제목\n" + body);
    EXPECT_EQ(chunks[0].text, "[A]\n#### 깊은 제목\n" + body);
}

TEST(MarkdownChunks, SizesCountCharactersNotBytes) {
    struct Case {
        std::size_t chars;
        std::size_t chunks;
    };
    for (const Case c : {Case{49, 0}, Case{50, 1}, Case{400, 1}}) {
        const auto chunks = splitMarkdownChunks(times("가", c.chars), "T", 400, 100);
        ASSERT_EQ(chunks.size(), c.chunks) << c.chars;
        if (c.chunks == 1) {
            EXPECT_EQ(chunks[0].displayText, times("가", c.chars));
        }
    }
    // Never split inside a line: one line of 401 characters is one chunk of 401.
    const auto longLine = splitMarkdownChunks(times("가", 401), "T", 400, 100);
    ASSERT_EQ(longLine.size(), 1u);
    EXPECT_EQ(countCodePoints(longLine[0].displayText), 401u);
}

TEST(MarkdownChunks, LongSectionsOverlapAcrossLines) {
    const std::vector<std::string> syllables = {"가", "나", "다", "라", "마", "바"};
    std::string body;
    for (const auto& s : syllables) body += times(s, 90) + "\n\n";
    const auto chunks = splitMarkdownChunks("# 규정\n" + body + "# 다음\n" + times("하", 55), "T", 400, 100);

    const std::string first =
        times("가", 90) + " " + times("나", 90) + " " + times("다", 90) + " " + times("라", 90);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].displayText, first);
    EXPECT_EQ(chunks[0].text, "[규정]\n" + first);
    // The last 100 characters of the previous piece, glued to the next piece's first line.
    EXPECT_EQ(chunks[1].displayText,
              times("다", 9) + " " + times("라", 90) + times("마", 90) + " " + times("바", 90));
    EXPECT_EQ(chunks[1].headingContext, "규정");
    EXPECT_EQ(chunks[2].headingContext, "다음");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(chunks[static_cast<std::size_t>(i)].index, i);
}

TEST(MarkdownChunks, ShortRestAndShortSectionsAreDropped) {
    // Four lines fill the first piece; the fifth (45 characters) is a rest too short to stand alone.
    std::string body;
    for (const auto* s : {"가", "나", "다", "라"}) body += times(s, 90) + "\n";
    body += times("마", 45);
    const auto chunks =
        splitMarkdownChunks("## 짧은 절\n" + times("가", 30) + "\n## 긴 절\n" + body, "T", 400, 100);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].headingContext, "짧은 절 > 긴 절");
    EXPECT_EQ(chunks[0].index, 0);  // the dropped section takes no number
    EXPECT_EQ(chunks[0].displayText.find("마"), std::string::npos);
}

TEST(DocumentHashes, SimpleHashReadsTheFirst3000BytesAndDocumentHashAll) {
    EXPECT_EQ(simpleHash(""), "00000000");
    EXPECT_EQ(simpleHash("abc"), "00017862");
    EXPECT_EQ(simpleHash("가"), "0003843a");

    const std::string head(3000, 'x');
    EXPECT_EQ(simpleHash(head + "앞"), simpleHash(head + "뒤"));
    EXPECT_NE(documentHash(head + "앞"), documentHash(head + "뒤"));
    EXPECT_EQ(documentHash("같은 글"), documentHash("같은 글"));
}

TEST(TextUnits, CountsAndCutsByCharacter) {
    EXPECT_EQ(countCodePoints("가a나"), 3u);
    EXPECT_EQ(lastCodePoints("가나다라", 2), "다라");
    EXPECT_EQ(lastCodePoints("가나", 5), "가나");
    EXPECT_EQ(trimSpaces("\u3000 가 나\u00a0\n"), "가 나");
    EXPECT_EQ(splitWords(" 초과\u3000근무  수당 "), (std::vector<std::string_view>{"초과", "근무", "수당"}));
    // Broken UTF-8 still counts, one character per stray byte, and never cuts a whole character.
    EXPECT_EQ(countCodePoints("\xff가"), 2u);
    EXPECT_EQ(lastCodePoints("\xff가", 1), "가");
}

}  // namespace
}  // namespace mv::knowledge
