/*
 * Checks that draft texts are kept per student, record type and area, and that those of active
 * students come out as lines for the bridge. Drafts go in through SaveNeisDraft and come back
 * through GetNeisDraft, for one exact key, or neisDraftsForBridge, for a whole class. Where the
 * row itself matters, the tests look past these functions into the local_neis_drafts table with
 * the fixture's count and stored. The last two tests cover an App without an open store and the
 * same calls made through the operation registry.
 */
#include "records/neis/neis_drafts.hpp"

#include <gtest/gtest.h>

#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using test::RecordsTest;
using Drafts = RecordsTest;

// Flattens records to "number name: text", such as "3 박셋: 셋 진로", and keeps their order, so one
// comparison covers content and order together.
std::vector<std::string> texts(const std::vector<NeisAutoInputRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(std::to_string(r.number) + " " + r.name + ": " + r.text);
    return out;
}

TEST_F(Drafts, SavingAgainReplacesTheTextAndKeepsTheRow) {
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "autonomy", "", "처음"));
    // The id is read before the second save because a delete followed by an insert would also
    // leave one row; an unchanged id shows that the row was updated in place.
    const std::string id = stored("SELECT id FROM local_neis_drafts WHERE student_id = ?", "s1");
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "autonomy", "", "나중"));
    EXPECT_EQ(count("local_neis_drafts"), 1);
    EXPECT_EQ(stored("SELECT id FROM local_neis_drafts WHERE student_id = ?", "s1"), id);
    EXPECT_EQ(GetNeisDraft(app, "s1", "autonomy", ""), "나중");
    // Reads the raw column: the text that GetNeisDraft returns must not appear there in readable
    // form.
    EXPECT_EQ(stored("SELECT content FROM local_neis_drafts WHERE student_id = ?", "s1").find("나중"),
              std::string::npos);
}

TEST_F(Drafts, AreasAreKeptApartExactlyAsGiven) {
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "subject", "국어", "국어 글"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "subject", "수학", "수학 글"));
    // An empty area and a single blank are two different keys, so these saves add two rows and
    // bring the total to four.
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "club", "", "빈 영역"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "club", " ", "공백 영역"));
    EXPECT_EQ(count("local_neis_drafts"), 4);
    EXPECT_EQ(GetNeisDraft(app, "s1", "subject", "국어"), "국어 글");
    EXPECT_EQ(GetNeisDraft(app, "s1", "subject", "수학"), "수학 글");
    EXPECT_EQ(GetNeisDraft(app, "s1", "club", ""), "빈 영역");
    EXPECT_EQ(GetNeisDraft(app, "s1", "club", " "), "공백 영역");
    // A missing area and a type that differs in letter case both read as empty text, not as an
    // error.
    EXPECT_EQ(GetNeisDraft(app, "s1", "subject", "영어"), "");
    EXPECT_EQ(GetNeisDraft(app, "s1", "Subject", "국어"), "");
}

TEST_F(Drafts, EmptyAreaAndContentAreStored) {
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "career", "", ""));
    // GetNeisDraft also answers empty text when there is no row, so the row count is what proves
    // that the empty draft was written.
    EXPECT_EQ(count("local_neis_drafts"), 1);
    EXPECT_EQ(stored("SELECT content FROM local_neis_drafts WHERE student_id = ?", "s1"), "");
}

TEST_F(Drafts, StudentAndTypeAreRequiredAsGiven) {
    for (const auto& [student, type] : {std::pair{"", "autonomy"}, std::pair{"s1", ""}}) {
        const auto saved = SaveNeisDraft(app, student, type, "", "x");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, "student_id and record_type are required");
    }
    EXPECT_TRUE(SaveNeisDraft(app, " ", " ", "", "blanks are not trimmed"));
    EXPECT_EQ(count("local_neis_drafts"), 1);
}

TEST_F(Drafts, TheBridgeGetsActiveStudentsByNumberOfOneAreaOrAll) {
    addStudent("s3", 3, "박셋");
    addStudent("s1", 1, "김하나");
    addStudent("s2", 2, "이둘", 1, /*active=*/false);
    ASSERT_TRUE(SaveNeisDraft(app, "s3", "freesem", "진로탐색", "셋 진로"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "freesem", "진로탐색", "하나 진로"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "freesem", "예술체육", "하나 예체"));
    ASSERT_TRUE(SaveNeisDraft(app, "s2", "freesem", "진로탐색", "둘 진로"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "career", "", "다른 종류"));
    // No student has this id, yet the save succeeds: the roster is applied when the bridge reads,
    // not when a draft is saved.
    ASSERT_TRUE(SaveNeisDraft(app, "ghost", "freesem", "진로탐색", "명단에 없음"));

    EXPECT_EQ(texts(neisDraftsForBridge(app, "freesem", "진로탐색")),
              (std::vector<std::string>{"1 김하나: 하나 진로", "3 박셋: 셋 진로"}));
    // An empty area means every area of the type, so both freesem drafts of s1 appear while the
    // career draft stays out. The order of those two is left open: the last place is checked
    // first, then the list is sorted before the full comparison.
    auto all = texts(neisDraftsForBridge(app, "freesem", ""));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[2], "3 박셋: 셋 진로");
    std::ranges::sort(all);
    EXPECT_EQ(all, (std::vector<std::string>{"1 김하나: 하나 예체", "1 김하나: 하나 진로", "3 박셋: 셋 진로"}));
    // The inactive student's draft is not served, but it is still there for the screens.
    EXPECT_EQ(GetNeisDraft(app, "s2", "freesem", "진로탐색"), "둘 진로");
}

TEST_F(Drafts, WithoutTheStoreSavingFailsAndReadingIsEmpty) {
    App closed;
    const auto saved = SaveNeisDraft(closed, "s1", "autonomy", "", "x");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, "local db not initialized");
    EXPECT_EQ(GetNeisDraft(closed, "s1", "autonomy", ""), "");
    EXPECT_TRUE(neisDraftsForBridge(closed, "autonomy", "").empty());
}

TEST_F(Drafts, OperationsTakeFourAndThreeTexts) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    // A successful save answers JSON null; a refused one, as below, carries the same message as
    // the direct call.
    EXPECT_EQ(ops.invoke("SaveNeisDraft", Json{"s1", "attendance", "", "결석 없음"}).value(), Json(nullptr));
    EXPECT_EQ(ops.invoke("GetNeisDraft", Json{"s1", "attendance", ""}).value(), Json("결석 없음"));
    EXPECT_EQ(ops.invoke("GetNeisDraft", Json{"s9", "attendance", ""}).value(), Json(""));
    const auto missing = ops.invoke("SaveNeisDraft", Json{"", "attendance", "", "x"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "student_id and record_type are required");
}

}  // namespace
}  // namespace mv
