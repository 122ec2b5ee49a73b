/*
 * Checks how a student's attendance rows become one line of text, and how that line travels on to
 * the bridge. The first tests feed rows built in memory to the text functions, so grouping,
 * trimming and number formatting are pinned down without a store. The fixture tests then save
 * rows, build the text for one student and school year, stage it as a draft and read it back
 * through the bridge's query. The last test repeats the build and the staging on an App with no
 * store.
 */
#include "records/attendance/attendance_remark.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "records/neis/neis_bridge.hpp"
#include "records/neis/neis_drafts.hpp"
#include "records/records_fixture.hpp"

namespace mv {
namespace {

using test::RecordsTest;

// Fills just the three fields the text depends on; a row counts as one full day unless told
// otherwise.
AttendanceRecord row(std::string type, std::string remark, double days = 1.0) {
    return {.absence_type = std::move(type), .remark = std::move(remark), .counted_days = days};
}

TEST(AttendanceRemark, TurnsRowsIntoTheNeisText) {
    const std::string nbsp = "\u00A0", ideographic = "\u3000";
    struct Case {
        const char* name;
        std::vector<AttendanceRecord> rows;
        const char* remark;
    };
    // Rows are grouped by trimmed kind, their days summed and their distinct reasons listed in
    // brackets. A zero counts as one day, while 2 and -3 add up to -1. Three rows of 2.5/3 must
    // come out as 2.5, with no rounding tail.
    const Case cases[] = {
        {"no rows", {}, "개근"},
        {"only blank kinds", {row("", "독감"), row("  ", ""), row(ideographic, "x")}, "개근"},
        {"padded duplicates and the off-campus reason",
         {row("질병결석", " 독감 "), row("질병결석", "독감  "), row("교외체험학습", "교외체험학습")},
         "질병결석 2일(독감), 교외체험학습 1일(교외체험학습)"},
        {"zero days count one", {row("기타결석", "", 0)}, "기타결석 1일"},
        {"two half days", {row("질병결석", "", 0.5), row("질병결석", "", 0.5)}, "질병결석 1일"},
        {"one half day", {row("질병결석", "", 0.5)}, "질병결석 0.5일"},
        {"negative days are added as they are", {row("질병결석", "", 2), row("질병결석", "", -3)}, "질병결석 -1일"},
        {"kinds in the order of their first row",
         {row("미인정결석", "무단"), row("질병결석", "감기"), row("미인정결석", "지각 누적"), row("질병결석", "감기")},
         "미인정결석 2일(무단, 지각 누적), 질병결석 2일(감기)"},
        {"blank reasons are left out", {row("인정결석", " "), row("인정결석", "")}, "인정결석 2일"},
        {"pasted Unicode spaces are trimmed",
         {row(nbsp + "질병결석" + ideographic, ideographic + "장염" + nbsp), row("질병결석", "장염")},
         "질병결석 2일(장염)"},
        {"a day shared over three rows",
         {row("질병결석", "", 2.5 / 3), row("질병결석", "", 2.5 / 3), row("질병결석", "", 2.5 / 3)},
         "질병결석 2.5일"},
    };
    for (const auto& c : cases) EXPECT_EQ(buildAttendanceRemark(c.rows), c.remark) << c.name;
}

TEST(AttendanceRemark, DaysAreShortestDecimalsWithoutExponent) {
    struct Case {
        double days;
        const char* text;
    };
    // Negative zero loses its sign, and very small or large values are written out in full where
    // default stream output would use an exponent.
    const Case cases[] = {
        {3, "3"},          {0, "0"},       {-2, "-2"},     {-0.0, "0"},     {1.5, "1.5"},
        {0.25, "0.25"},    {0.1, "0.1"},   {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"},
        {2.0 / 3, "0.6666666666666666"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDays(c.days), c.text) << c.days;
    // In doubles 0.1 + 0.2 is not 0.3, so a text shortened to "0.3" would read back as a different
    // number and fail here.
    EXPECT_EQ(std::stod(formatDays(0.1 + 0.2)), 0.1 + 0.2);
}

TEST(AttendanceRemark, DedupeKeepsTheFirstTrimmedTextInOrder) {
    // Trimming comes before comparing: "감기 " is a repeat of " 감기", and a lone ideographic space
    // counts as blank.
    EXPECT_EQ(dedupeStrings({" 감기", "", "장염", "감기 ", "\u3000", "장염", "독감"}),
              (std::vector<std::string>{"감기", "장염", "독감"}));
    EXPECT_TRUE(dedupeStrings({}).empty());
}

class StagedRemarks : public RecordsTest {};

TEST_F(StagedRemarks, OneStudentsSchoolYearInStoredOrderIsStagedForTheBridge) {
    addStudent("s1", 1, "김하나");
    addStudent("s2", 2, "이두리");
    // Stored out of date order: the remark follows the stored order, not the dates.
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-05-20", "교외체험학습", ""));
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-04-01", "질병결석", "독감"));
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-04-02", "질병결석", "독감"));
    // February 2026 still belongs to school year 2025, so this row must be missing from the 2026
    // text and be the only one in the 2025 text.
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-02-27", "미인정결석", "지난 학년"));
    ASSERT_TRUE(SaveAttendanceRecord(app, "s2", "2026-04-01", "기타결석", "가정 사정"));

    const std::string expected = "교외체험학습 1일(교외체험학습), 질병결석 2일(독감)";
    EXPECT_EQ(BuildAttendanceRemark(app, "s1", 2026), expected);
    EXPECT_EQ(BuildAttendanceRemark(app, "s1", 2025), "미인정결석 1일(지난 학년)");
    // An unknown student reads as full attendance, not as an error.
    EXPECT_EQ(BuildAttendanceRemark(app, "nobody", 2026), "개근");

    // The second run must overwrite the draft of the first; the count of 2 below is one draft for
    // each student.
    for (int run = 0; run < 2; ++run) {
        const auto staged = GenerateAndStageAttendanceRemark(app, "s1", 2026);
        ASSERT_TRUE(staged.staged);
        EXPECT_EQ(staged.remark, expected);
    }
    ASSERT_TRUE(GenerateAndStageAttendanceRemark(app, "s2", 2026).staged);
    EXPECT_EQ(GetNeisDraft(app, "s1", "attendance", ""), expected);
    EXPECT_EQ(count("local_neis_drafts"), 2);

    const auto served = collectNeisAutoRecords(app, "attendance", "");
    ASSERT_EQ(served.size(), 2u);
    EXPECT_EQ(served[0].number, 1);
    EXPECT_EQ(served[0].name, "김하나");
    EXPECT_EQ(served[0].text, expected);
    EXPECT_EQ(served[1].text, "기타결석 1일(가정 사정)");
}

TEST_F(StagedRemarks, WithoutTheStoreTheRemarkIsFullAttendanceAndStagingFails) {
    // Building still yields a text here, so only the staged status tells a caller that nothing was
    // saved.
    App closed;
    EXPECT_EQ(BuildAttendanceRemark(closed, "s1", 2026), "개근");
    const auto staged = GenerateAndStageAttendanceRemark(closed, "s1", 2026);
    EXPECT_EQ(staged.remark, "개근");
    ASSERT_FALSE(staged.staged);
    EXPECT_EQ(staged.staged.error().message, "local db not initialized");
}

}  // namespace
}  // namespace mv
