/*
 * Checks counselling notes, curriculum evaluations and performance plans against the fixture's
 * store, first through the C++ functions and at the end through the operation registry. A typical
 * test saves rows, reads them back through the getter and then looks at the raw column with
 * stored(). That last step is needed because the getters hand back readable text and so cannot
 * show how it is kept. Where order depends on creation time, ageRows has to run between the saves.
 */
#include "records/notes/counseling.hpp"
#include "records/curriculum/curriculum_eval.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "records/neis/neis_bridge.hpp"
#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using test::RecordsTest;

// The third group must start with 4 and the fourth with 8, 9, a or b, the version and variant
// marks of a random UUID. Upper-case hex does not match.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// Whole seconds in UTC only: a fraction, an offset such as +09:00 or a space in place of the T
// fails the match.
const std::regex kRfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

class Counseling : public RecordsTest {
protected:
    // Times are compared by whole seconds, so two saves in a row may tie. A day between them makes
    // newest-first order certain. It shifts every row in the table at that moment, so call it
    // before the save that is to be the newer one.
    void ageRows(const char* table) {
        ASSERT_TRUE(db().run(std::string("UPDATE ") + table + " SET created_at = datetime(created_at, '-1 day')"));
    }
};

TEST_F(Counseling, NotesComeByDateThenNewestInsertionAndOnlyTheStudentsOwn) {
    ASSERT_TRUE(SaveCounselingRecord(app, "s1", "2026-03-02T00:00:00Z", "학업", "같은 날 먼저"));
    // Both March notes carry the same date, so creation time alone decides between them.
    ageRows("local_counseling");
    ASSERT_TRUE(SaveCounselingRecord(app, "s1", "2026-03-02T00:00:00Z", "진로", "같은 날 나중"));
    ASSERT_TRUE(SaveCounselingRecord(app, "s1", "2026-04-10T00:00:00Z", "[생활] 기본생활", "나중 날"));
    // Has the latest date of the four, so it would lead the list if the student filter let it
    // through.
    ASSERT_TRUE(SaveCounselingRecord(app, "s2", "2026-05-01T00:00:00Z", "학업", "다른 학생"));

    const auto notes = GetCounselingRecords(app, "s1");
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].content, "나중 날");
    EXPECT_EQ(notes[0].type, "[생활] 기본생활");
    EXPECT_EQ(notes[1].content, "같은 날 나중");
    EXPECT_EQ(notes[2].content, "같은 날 먼저");
    for (const auto& n : notes) {
        EXPECT_EQ(n.student_id, "s1");
        EXPECT_TRUE(std::regex_match(n.id, kUuidV4)) << n.id;
        // The aged note is matched here too. SQLite's datetime() writes a space and no Z, so the
        // getter has to bring the time into this form.
        EXPECT_TRUE(std::regex_match(n.created_at, kRfc3339)) << n.created_at;
    }
    EXPECT_EQ(stored("SELECT content FROM local_counseling WHERE student_id = ?", "s2").find("다른 학생"),
              std::string::npos);
}

TEST_F(Counseling, UpdatingKeepsIdStudentAndCreationAndMovesTheNoteByItsNewDate) {
    ASSERT_TRUE(SaveCounselingRecord(app, "s1", "2026-03-01T00:00:00Z", "학업", "첫 메모"));
    ASSERT_TRUE(SaveCounselingRecord(app, "s1", "2026-03-05T00:00:00Z", "가정", "둘째 메모"));
    const auto before = GetCounselingRecords(app, "s1");
    // Later dates come first, so index 1 is the note of 1 March.
    ASSERT_EQ(before[1].content, "첫 메모");

    // 9 March overtakes the other note's 5 March, which is why the same id is expected at index 0
    // afterwards.
    ASSERT_TRUE(UpdateCounselingRecord(app, before[1].id, "2026-03-09T00:00:00Z", "진로", "고친 메모"));
    // An id that matches no row still counts as success, and the size check below shows that no
    // note is created for it.
    ASSERT_TRUE(UpdateCounselingRecord(app, "no-such-note", "d", "t", "c"));
    const auto after = GetCounselingRecords(app, "s1");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0].id, before[1].id);
    EXPECT_EQ(after[0].student_id, "s1");
    EXPECT_EQ(after[0].created_at, before[1].created_at);
    EXPECT_EQ(after[0].date, "2026-03-09T00:00:00Z");
    EXPECT_EQ(after[0].type, "진로");
    EXPECT_EQ(after[0].content, "고친 메모");
    // An update has to encrypt the new text just as a save does.
    EXPECT_EQ(stored("SELECT content FROM local_counseling WHERE id = ?", after[0].id).find("고친"),
              std::string::npos);

    ASSERT_TRUE(DeleteCounselingRecord(app, after[0].id));
    ASSERT_TRUE(DeleteCounselingRecord(app, "no-such-note"));
    ASSERT_EQ(GetCounselingRecords(app, "s1").size(), 1u);
}

TEST_F(Counseling, EvaluationsKeepAnEmptyGradeEmptyAndEncryptTheRest) {
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s1", "국어", "논설문 쓰기", "2026-04-01", "", 0, "근거를 들어 씀."));
    // Makes the ungraded evaluation the older one, so it is evals[1] below.
    ageRows("local_curriculum");
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s1", "국어", "논설문 쓰기", "1학기", "A", 95, "주장이 뚜렷함."));

    const auto evals = GetCurriculumEvaluations(app);
    ASSERT_EQ(evals.size(), 2u);
    EXPECT_EQ(evals[0].grade, "A");
    EXPECT_EQ(evals[0].score, 95);
    EXPECT_EQ(evals[0].period, "1학기");
    EXPECT_EQ(evals[0].feedback, "주장이 뚜렷함.");
    EXPECT_EQ(evals[1].grade, "");
    EXPECT_EQ(evals[1].score, 0);
    EXPECT_EQ(evals[1].evaluation_type, "논설문 쓰기");
    EXPECT_EQ(evals[1].subject, "국어");
    EXPECT_TRUE(std::regex_match(evals[0].created_at, kRfc3339));

    // An empty grade is kept as an empty string instead of being encrypted.
    EXPECT_EQ(stored("SELECT grade FROM local_curriculum WHERE id = ?", evals[1].id), "");
    const std::string sealedGrade = stored("SELECT grade FROM local_curriculum WHERE id = ?", evals[0].id);
    EXPECT_NE(sealedGrade, "A");
    EXPECT_FALSE(sealedGrade.empty());
    for (const char* column : {"evaluation_type", "feedback"})
        EXPECT_EQ(stored(std::string("SELECT ") + column + " FROM local_curriculum WHERE id = ?", evals[0].id)
                      .find("논설문 쓰기주장이 뚜렷함."),
                  std::string::npos);
    // Looks for the opening syllables only, so feedback left partly readable would be caught as
    // well.
    EXPECT_EQ(stored("SELECT feedback FROM local_curriculum WHERE id = ?", evals[0].id).find("주장"),
              std::string::npos);

    ASSERT_TRUE(DeleteCurriculumEvaluation(app, evals[1].id));
    ASSERT_TRUE(DeleteCurriculumEvaluation(app, "unknown"));
    EXPECT_EQ(GetCurriculumEvaluations(app).size(), 1u);
}

// Four evaluations go in and two come out: the mathematics one belongs to another subject, and the
// student "gone" is on the roster as inactive.
TEST_F(Counseling, TheBridgesSubjectBranchServesWhatEvaluationsSave) {
    addStudent("s1", 2, "김하나");
    addStudent("s2", 1, "이두리");
    addStudent("gone", 3, "박셋", 1, false);
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s1", "국어", "토의", "", "", 10, "토의에 적극 참여함."));
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s2", "국어", "토의", "", "B", 8, "의견을 조리 있게 말함."));
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s2", "수학", "계산", "", "", 7, "다른 과목"));
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "gone", "국어", "토의", "", "", 7, "전출"));

    const auto served = collectNeisAutoRecords(app, "subject", "국어");
    ASSERT_EQ(served.size(), 2u);
    // Roster number sets the order: s2 has number 1 and comes first, although its evaluation was
    // saved after that of s1.
    EXPECT_EQ(served[0].number, 1);
    EXPECT_EQ(served[0].text, "의견을 조리 있게 말함.");
    EXPECT_EQ(served[1].name, "김하나");
    EXPECT_EQ(served[1].text, "토의에 적극 참여함.");
}

TEST_F(Counseling, PlansAreStoredPlainAndComeNewestFirst) {
    // Returns the new id on success, which the lookup and the delete below rely on.
    auto first = SavePerformancePlan(app, "과학", "실험 보고서", "2026-05-12", "정확성\n완성도", "1. 가설");
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::regex_match(*first, kUuidV4));
    ageRows("local_perf_plans");
    auto second = SavePerformancePlan(app, "사회", "지도 읽기", "5월 3주", "", "");
    ASSERT_TRUE(second);

    const auto plans = GetPerformancePlans(app);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].id, *second);
    // The date is free text here; a phrase for the third week of May comes back unchanged.
    EXPECT_EQ(plans[0].eval_date, "5월 3주");
    EXPECT_EQ(plans[1].criteria, "정확성\n완성도");
    EXPECT_EQ(stored("SELECT questions FROM local_perf_plans WHERE id = ?", *first), "1. 가설");

    ASSERT_TRUE(DeletePerformancePlan(app, *first));
    ASSERT_TRUE(DeletePerformancePlan(app, "unknown"));
    EXPECT_EQ(GetPerformancePlans(app).size(), 1u);
}

TEST_F(Counseling, WithoutTheStoreWritesFailAndReadsAreEmpty) {
    App closed;
    for (const Status& status :
         {SaveCounselingRecord(closed, "s", "d", "t", "c"), UpdateCounselingRecord(closed, "i", "d", "t", "c"),
          DeleteCounselingRecord(closed, "i"), SaveCurriculumEvaluation(closed, "s", "국어", "e", "", "", 1, "f"),
          DeleteCurriculumEvaluation(closed, "i"), DeletePerformancePlan(closed, "i")}) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, "local db not initialized");
    }
    // Checked apart from the loop because its result carries an id and not just a status.
    const auto plan = SavePerformancePlan(closed, "s", "t", "", "", "");
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error().message, "local db not initialized");
    // Reads report no error, so a caller cannot tell a closed store from an empty one.
    EXPECT_TRUE(GetCounselingRecords(closed, "s").empty());
    EXPECT_TRUE(GetCurriculumEvaluations(closed).empty());
    EXPECT_TRUE(GetPerformancePlans(closed).empty());
}

TEST_F(Counseling, OperationsTakeAndGiveTheInterfacesShapes) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    // Plain values in braces build a JSON array, whose elements are the arguments in order. A
    // write with nothing to return answers null.
    EXPECT_EQ(ops.invoke("SaveCounselingRecord", Json{"s1", "2026-03-02T00:00:00Z", "학업", "메모"}).value(),
              Json(nullptr));
    const Json notes = ops.invoke("GetCounselingRecords", Json{"s1"}).value();
    ASSERT_EQ(notes.size(), 1u);
    // The six are id, student_id, date, type, content and created_at; adding a field to the note
    // changes this count.
    EXPECT_EQ(notes[0].size(), 6u);
    EXPECT_EQ(notes[0].at("type"), "학업");
    EXPECT_EQ(ops.invoke("GetCounselingRecords", Json{"nobody"}).value(), Json::array());

    EXPECT_EQ(ops.invoke("SaveCurriculumEvaluation", Json{"s1", "국어", "토의", "", "A", 9, "좋음"}).value(),
              Json(nullptr));
    const Json evals = ops.invoke("GetCurriculumEvaluations", Json::array()).value();
    ASSERT_EQ(evals.size(), 1u);
    // Comparing with 9 would accept 9.0 too, so the integer type is checked on its own.
    EXPECT_TRUE(evals[0].at("score").is_number_integer());
    EXPECT_EQ(evals[0].at("score"), 9);
    const Json planId = ops.invoke("SavePerformancePlan", Json{"과학", "보고서", "", "", ""}).value();
    EXPECT_TRUE(planId.is_string());
    EXPECT_EQ(ops.invoke("GetPerformancePlans", Json::array()).value()[0].at("id"), planId);
}

}  // namespace
}  // namespace mv
