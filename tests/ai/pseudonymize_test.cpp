// Masking of personal data before cloud AI, restoration of student tokens in answers and streams, and
// the profanity filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/filters.hpp"
#include "ai/pseudonymize.hpp"
#include "core/store/store_fixture.hpp"
#include "securecrypto/securecrypto.hpp"

namespace mv {
namespace {

// Most masking checks are table rows: a text and the personal data go through
// pseudonymizeForCloud, and the masked text, the token map and the leak flag must all match. The
// map made by masking is what restorePrompt and StreamRestorer later use to put names back, so the
// tests fix token numbers exactly. The stream tests feed one restorer piece by piece and finish
// with Flush, since it keeps unfinished text between calls. The last tests cover the word filter
// and the reading of names and phones from the store.
struct MaskCase {
    const char* what;
    std::string text;
    PersonalData data;
    std::string masked;
    // Holds student tokens alone. School, teacher, phone, resident number and e-mail marks are not
    // numbered and cannot be turned back.
    TokenMap tokens;
    bool leaked;
};

void expectMasking(const std::vector<MaskCase>& cases) {
    for (const auto& c : cases) {
        const auto result = pseudonymizeForCloud(c.text, c.data);
        EXPECT_EQ(result.text, c.masked) << c.what;
        EXPECT_EQ(result.tokens, c.tokens) << c.what;
        EXPECT_EQ(result.leaked, c.leaked) << c.what;
    }
}

TEST(PseudonymizeTest, MasksPersonalDataAndReportsLeaks) {
    // PersonalData is filled in the order student names, parent phones, schools, teachers. In the
    // leak row, 김지후 first becomes [학생1], then the name 학생 is replaced inside that token too, which
    // gives [[학생2]1]. Since every token contains 학생, the name is still found after masking and
    // leaked is true. A token number is spent only on a name that occurs: 없는이름 is longest but
    // absent, so 이도윤 gets number 1.
    const std::vector<MaskCase> cases = {
        {"no personal data comes back unchanged", "오늘 수업은 즐거웠다", {{"김지후"}, {}, {}, {}}, "오늘 수업은 즐거웠다", {}, false},
        {"a longer name containing a shorter one is masked whole first",
         "김지후는 지후라고 불린다",
         {{"지후", "김지후"}, {}, {}, {}},
         "[학생1]는 [학생2]라고 불린다",
         {{"[학생1]", "김지후"}, {"[학생2]", "지후"}},
         false},
        {"a longer name not found takes no number; equal lengths keep the exchange-sort order",
         "박서연과 이도윤, 그리고 최하준",
         {{"이도윤", "없는이름", "박서연", "최하준"}, {}, {}, {}},
         "[학생2]과 [학생1], 그리고 [학생3]",
         {{"[학생1]", "이도윤"}, {"[학생2]", "박서연"}, {"[학생3]", "최하준"}},
         false},
        {"every occurrence of a name shares its token, names are trimmed",
         "김지후, 또 김지후",
         {{" 김지후 "}, {}, {}, {}},
         "[학생1], 또 [학생1]",
         {{"[학생1]", "김지후"}},
         false},
        {"a one-character name is neither masked nor a leak", "준이 왔다", {{"준"}, {}, {}, {}}, "준이 왔다", {}, false},
        {"every school and teacher name is masked; tokens are not in the map",
         "한빛초등학교 담임 홍길동, 전 학교 새솔초등학교, 선생님 길동",
         {{}, {}, {"한빛초등학교", "새솔초등학교"}, {"홍길동", "길동"}},
         "[학교] 담임 [교사], 전 학교 [학교], 선생님 [교사]",
         {},
         false},
        {"a known parent number in any form it was stored",
         "보호자 번호 02-123-4567 로 연락",
         {{}, {" 02-123-4567 "}, {}, {}},
         "보호자 번호 [연락처] 로 연락",
         {},
         false},
        {"mobile numbers with hyphens, blanks or nothing between",
         "010-1234-5678 / 010 1234 5678 / 01012345678",
         {},
         "[연락처] / [연락처] / [연락처]",
         {},
         false},
        {"resident numbers with and without the hyphen, seventh digit 1 to 4",
         "주민 900101-1234567, 9001012345678, 900101 1234567",
         {},
         "주민 [주민번호], [주민번호], [주민번호]",
         {},
         false},
        {"e-mail addresses", "메일은 parent.kim+a@example.co.kr 입니다", {}, "메일은 [이메일] 입니다", {}, false},
        {"a name made of characters of a token is found again: leak",
         "김지후 학생의 행동",
         {{"김지후", "학생"}, {}, {}, {}},
         "[[학생2]1] [학생2]의 행동",
         {{"[학생1]", "김지후"}, {"[학생2]", "학생"}},
         true},
    };
    expectMasking(cases);
}

// Decomposed (NFD) Hangul of 김지후 and 이서연, as some keyboards and pasted file names deliver it.
const std::string kNfdKimJihu = "\u1100\u1175\u11B7\u110C\u1175\u1112\u116E";
// Seven code points when decomposed, three when composed. Names must be composed before their
// lengths are compared: measured as seven, this one would come before 김지후 and take [학생1], but the
// row below expects [학생2].
const std::string kNfdLeeSeoyeon = "\u110B\u1175\u1109\u1165\u110B\u1167\u11AB";

TEST(PseudonymizeTest, MasksGivenNamesNormalisedTextAndPhonesAsTyped) {
    // Sorting by exchange swaps the four-syllable 남궁민수 from third place with 김지후 in first. That is
    // why 이서연 is numbered before 김지후, although the roster lists them the other way round. A stable
    // sort would change the expected numbers.
    const PersonalData roster{{"김지후", "이서연", "남궁민수"}, {}, {}, {}};
    // Full names are tried first (남궁민수, 이서연, 김지후), then the given names, longest first.
    const std::vector<MaskCase> cases = {
        {"given names alone and before particles, with the euphonic 이",
         "지후가 왔고 서연이는 웃었다. 지후에게도, 서연아! 궁민수 학생, (지후)",
         roster,
         "[학생3]가 왔고 [학생2]이는 웃었다. [학생3]에게도, [학생2]아! [학생1] 학생, ([학생3])",
         {{"[학생1]", "궁민수"}, {"[학생2]", "서연"}, {"[학생3]", "지후"}},
         false},
        {"a given name inside a longer word is left, and is no leak",
         "지후추를 샀다. 박지후는 다른 반이다. 서연구 발표",
         roster,
         "지후추를 샀다. 박지후는 다른 반이다. 서연구 발표",
         {},
         false},
        {"the full name first, then the given name after it",
         "김지후는 지후라고 불린다",
         roster,
         "[학생1]는 [학생2]라고 불린다",
         {{"[학생1]", "김지후"}, {"[학생2]", "지후"}},
         false},
        {"decomposed Hangul in the prompt and in the roster",
         kNfdKimJihu + "의 태도와 이서연의 태도",
         {{"김지후", kNfdLeeSeoyeon}, {}, {}, {}},
         "[학생1]의 태도와 [학생2]의 태도",
         {{"[학생1]", "김지후"}, {"[학생2]", "이서연"}},
         false},
        {"zero-width characters inside names",
         "김\u200B지후와 이서\u200C연, 김지\u2060후, \uFEFF이\u200D서연",
         roster,
         "[학생2]와 [학생1], [학생2], [학생1]",
         {{"[학생1]", "이서연"}, {"[학생2]", "김지후"}},
         false},
        {"phones with full-width digits, +82, an area code in brackets, slashes and Unicode hyphens",
         "０１０－１２３４－５６７８ / +82 10-1234-5678 / +82-2-312-3456 / +82 (0)10 1234 5678 / "
         "(031) 555-1234 / （０２）１２３－４５６７ / 010/1234/5678 / 010\u20101234\u20105678 / "
         "010\u20131234\u20135678 / 010\u22121234\u22125678 / ０１０ １２３４ ５６７８",
         {},
         "[연락처] / [연락처] / [연락처] / [연락처] / [연락처] / [연락처] / [연락처] / [연락처] / [연락처] / "
         "[연락처] / [연락처]",
         {},
         false},
        {"nothing else changes: text in normal form comes back byte for byte",
         "3학년 2반 25명, 2024.03.15 수업",
         roster,
         "3학년 2반 25명, 2024.03.15 수업",
         {},
         false},
    };
    expectMasking(cases);
    // Given names come back in the answer as the teacher wrote them.
    const auto masked = pseudonymizeForCloud("서연이가 지후를 도왔다", roster);
    // 궁민수 is not in the text and takes no number, so 서연 is [학생1] and 지후 is [학생2]. The map holds
    // the form found in the text, so the full name does not appear in the answer.
    EXPECT_EQ(restorePrompt("[학생1]이가 [학생2]를 칭찬함", masked.tokens), "서연이가 지후를 칭찬함");
}

// Several texts are masked as one set, so a student has the same token in each. Numbers follow the
// name list and not the order of appearance: 이서준 stands first in the text but gets [학생2].
TEST(PseudonymizeTest, SystemPromptSharesTheTokenMapAndTheLeakTest) {
    TokenMap tokens;
    bool leaked = false;
    const PersonalData data{{"김지후", "이서준"}, {}, {}, {}};
    const auto masked = pseudonymizeAll({"이서준과 김지후를 비교", "김지후의 장점"}, data, tokens, leaked);
    EXPECT_EQ(masked, (std::vector<std::string>{"[학생2]과 [학생1]를 비교", "[학생1]의 장점"}));
    EXPECT_EQ(tokens, (TokenMap{{"[학생1]", "김지후"}, {"[학생2]", "이서준"}}));
    EXPECT_FALSE(leaked);

    // The assignment empties the map and passes that same variable on, so numbering starts afresh.
    // The name 학생 is part of every student token and therefore sets the flag.
    pseudonymizeAll({"학생 김지후", "안녕"}, {{"김지후", "학생"}, {}, {}, {}}, tokens = {}, leaked);
    EXPECT_TRUE(leaked);
}

// The closing bracket belongs to the token, so [학생1] does not match the start of [학생10]. Tokens
// that are not in the map, such as [학생3] and [학교], stay as they are.
TEST(RestoreTest, RestorePromptPutsNamesBack) {
    const TokenMap tokens{{"[학생1]", "김지후"}, {"[학생2]", "지후"}, {"[학생10]", "박서연"}};
    EXPECT_EQ(restorePrompt("[학생1]와 [학생2], [학생10], [학생3], [학교]", tokens), "김지후와 지후, 박서연, [학생3], [학교]");
}

// Feeds `text` cut at every pair of positions and expects the same output as a whole, with nothing
// unfinished shown early.
TEST(RestoreTest, StreamRestorerHandlesPiecesSplitAnywhere) {
    const TokenMap tokens{{"[학생1]", "김지후"}};
    const std::string text = "안녕 [학생1] 학생과 [학교] 그리고 [학생9].";
    const std::string expected = "안녕 김지후 학생과 [학교] 그리고 [학생9].";
    // The positions count bytes, and a Hangul syllable takes three in UTF-8, so cuts also fall
    // inside characters: a = 1 splits 안 after its first byte. Equal positions give empty pieces,
    // which must be harmless too.
    for (std::size_t a = 0; a <= text.size(); ++a) {
        for (std::size_t b = a; b <= text.size(); ++b) {
            // A new restorer for each pair, because text held back from one run would leak into
            // the next.
            StreamRestorer restorer(tokens);
            std::string out;
            for (const auto& piece : {text.substr(0, a), text.substr(a, b - a), text.substr(b)}) {
                const std::string shown = restorer.Feed(piece);
                // Never a "[학생" that could still become a name, never half a character.
                EXPECT_EQ(shown.find("[학생1"), std::string::npos) << a << "," << b;
                EXPECT_TRUE(nlohmann::json(shown).dump().size() > 0);  // throws on broken UTF-8
                out += shown;
            }
            // Releases whatever the last piece left waiting. Without it, an answer ending in an
            // open bracket would lose its tail.
            out += restorer.Flush();
            ASSERT_EQ(out, expected) << "cut at " << a << "," << b;
        }
    }
}

TEST(RestoreTest, StreamRestorerHoldsBackOnlyShortUnclosedBrackets) {
    // One restorer serves all the steps below, so each result depends on what the earlier calls
    // left held.
    StreamRestorer restorer(TokenMap{{"[학생1]", "김지후"}});
    EXPECT_EQ(restorer.Feed("앞 [학"), "앞 ");
    EXPECT_EQ(restorer.Feed("생1] 뒤"), "김지후 뒤");

    // 41 bytes in all, over the limit of 30, so the bracket is given up as ordinary text. Nothing
    // stays held, and the next piece starts clean.
    const std::string longTail = "[" + std::string(40, 'x');
    EXPECT_EQ(restorer.Feed(longTail), longTail) << "more than 30 bytes without ] passes at once";
    EXPECT_EQ(restorer.Feed("끝 [미완"), "끝 ");
    EXPECT_EQ(restorer.Flush(), "[미완");
    // The first Flush emptied the buffer, so a second one does not repeat the text.
    EXPECT_EQ(restorer.Flush(), "");
}

// Each word found becomes three stars whatever its length, so the stars count the words: 지랄병신
// holds two and gives six, and the row with three gives nine. Letters after a listed word stay, as
// in 존나게.
TEST(ProfanityTest, ReplacesListedWordsInOrder) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"깨끗한 문장", "깨끗한 문장"},
        {"시발 그리고 씨발", "*** 그리고 ***"},
        {"개지랄 떨지마", "*** 떨지마"},  // the longer word first, not "개***"
        {"지랄병신", "******"},
        {"또라이머저리느금마", "*********"},
        {"좆같은 썅", "***같은 ***"},
        {"존나게", "***게"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanProfanity(in), out) << in;
}

class ParentPhonesTest : public test::StoreTest {};

TEST_F(ParentPhonesTest, AllStudentsPhonesDecryptedAndNamesOfFormerStudents) {
    const auto enc = [](const std::string& s) { return securecrypto::Encrypt(s).value(); };
    // The phone columns hold encrypted text. Row b is a former student, whose name and phone must
    // still be returned. Row c has a one-character name, which is left out of the names, and its
    // blank phones add nothing.
    ASSERT_TRUE(db().run("INSERT INTO local_students (id, student_number, name, grade, class_num, parent_phone, "
                         "parent_phone2, is_active) VALUES ('a', 1, '김지후', 3, 2, ?, ?, 1), "
                         "('b', 2, '박서연', 3, 2, ?, '', 0), ('c', 3, '준', 3, 2, '', '', 1)",
                         enc(" 010-1111-2222 "), enc("02-333-4444"), enc("010-5555-6666")));
    auto phones = getParentPhones(app);
    // Sorted so that the test does not depend on the order in which rows are read.
    std::ranges::sort(phones);
    EXPECT_EQ(phones, (std::vector<std::string>{"010-1111-2222", "010-5555-6666", "02-333-4444"}));
    auto names = getAllStudentNames(app);
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"김지후", "박서연"}));
}

// Has its own suite name because GoogleTest does not allow TEST and TEST_F in the same suite.
TEST(ParentPhonesTest2, NoStoreGivesNothing) {
    App app;
    EXPECT_TRUE(getParentPhones(app).empty());
    EXPECT_TRUE(getAllStudentNames(app).empty());
}

}  // namespace
}  // namespace mv
