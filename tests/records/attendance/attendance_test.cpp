/*
 * Checks attendance rows from saving through queries, edits, replacement and deletion, first by
 * direct calls and at the end through the op registry. Most tests write with the public functions
 * and read back with the month query. They turn to SQL to look at the stored bytes, to plant rows
 * or to force a failure. Edits and replacements address rows by id, so a test saves first and then
 * asks the fixture for the ids. Those ids come in date order, which is what ties an index to a
 * particular day.
 */
#include "records/attendance/attendance.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using test::RecordsTest;

// Fixture with readers that put rows in a fixed order, and a way to make the store fail in the
// middle of an operation.
class Attendance : public RecordsTest {
protected:
    std::vector<AttendanceRecord> rowsOf(const std::string& studentId) {
        std::vector<AttendanceRecord> out;
        // An empty prefix matches every date, so this reads all months and then keeps one student.
        for (auto& row : GetMonthAttendanceRecords(app, ""))
            if (row.student_id == studentId) out.push_back(std::move(row));
        // Dates are year-month-day text, so sorting them as strings gives calendar order. Tests
        // rely on this when they use index 0 for the earliest day.
        std::ranges::sort(out, {}, &AttendanceRecord::date);
        return out;
    }

    // Keeps the date order of rowsOf, so idsOf("s1")[0] is the row of the earliest day.
    std::vector<std::string> idsOf(const std::string& studentId) {
        std::vector<std::string> ids;
        for (const auto& row : rowsOf(studentId)) ids.push_back(row.id);
        return ids;
    }

    static std::vector<std::string> datesOf(const std::vector<AttendanceRecord>& rows) {
        std::vector<std::string> dates;
        for (const auto& row : rows) dates.push_back(row.date);
        // Sorted here because the queries are compared by content, whatever order they return.
        std::ranges::sort(dates);
        return dates;
    }

    // Makes every insertion into the table fail once `student` already has `limit` rows: a store that
    // breaks half-way through a replacement.
    void failInsertsAfter(const std::string& student, int limit) {
        // The count is taken before each insertion: with a limit of 2, the insertions that see 0
        // and 1 rows pass and the one that sees 2 aborts. RAISE(ABORT) undoes just the failing
        // statement and leaves an open transaction open, so undoing the earlier steps is up to the
        // operation under test.
        ASSERT_TRUE(db().exec("CREATE TRIGGER fail_insert BEFORE INSERT ON local_attendance WHEN NEW.student_id = '" +
                              student + "' AND (SELECT COUNT(*) FROM local_attendance WHERE student_id = '" + student +
                              "') >= " + std::to_string(limit) + " BEGIN SELECT RAISE(ABORT, 'injected failure'); END"));
    }
};

TEST_F(Attendance, SavingTheSameDayTwiceKeepsOneRowAndReplacesTheReasonOnlyWithTheKind) {
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-03", "질병결석", "감기"));
    const std::string id = rowsOf("s1").at(0).id;

    // Same student, day and kind: the call succeeds, but the new reason is ignored and "감기" stays.
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-03", "질병결석", "독감"));
    auto rows = rowsOf("s1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].remark, "감기");

    // Moves days and papers off their defaults, so the change of kind below shows what it resets.
    // The reason is replaced and the days return to 1.0, while the id and the ticked paper
    // survive.
    ASSERT_TRUE(SaveAttendanceDays(app, {id}, 0.5));
    ASSERT_TRUE(SaveAttendanceDocs(app, {id}, "abs_report", true));
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-03", "기타결석", "가정 사정"));
    rows = rowsOf("s1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, id);
    EXPECT_EQ(rows[0].absence_type, "기타결석");
    EXPECT_EQ(rows[0].remark, "가정 사정");
    EXPECT_EQ(rows[0].counted_days, 1.0);
    EXPECT_TRUE(rows[0].has_abs_report);
    EXPECT_EQ(count("local_attendance"), 1);

    // A row is identified by student and day together, so another student on the same date gets a
    // row of their own.
    ASSERT_TRUE(SaveAttendanceRecord(app, "s2", "2026-03-03", "질병결석", ""));
    EXPECT_EQ(count("local_attendance"), 2);
}

TEST_F(Attendance, OffCampusLearningWithoutAReasonGetsItsNameAsReason) {
    struct Case {
        const char* type;
        const char* remark;
        const char* stored;
    };
    // The default reason applies just to a truly empty one: a single space is stored as it is, and
    // other kinds keep their empty reason.
    const Case cases[] = {
        {"교외체험학습", "", "교외체험학습"},
        {"교외체험학습", " ", " "},
        {"교외체험학습", "가족 여행", "가족 여행"},
        {"질병결석", "", ""},
    };
    int day = 2;
    for (const auto& c : cases) {
        // Each case gets its own day, 2026-04-02 to 2026-04-05. The full date then works as a
        // prefix that matches exactly one row.
        const std::string date = "2026-04-0" + std::to_string(day++);
        ASSERT_TRUE(SaveAttendanceRecord(app, "s1", date, c.type, c.remark));
        const auto rows = GetMonthAttendanceRecords(app, date);
        ASSERT_EQ(rows.size(), 1u) << date;
        EXPECT_EQ(rows[0].remark, c.stored) << c.type << " '" << c.remark << "'";
    }
}

TEST_F(Attendance, DatesKindsAndReasonsAreStoredEncrypted) {
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-03", "질병결석", "독감"));
    // Reads the columns directly, past the decryption the query functions do. The student id is
    // expected in the clear.
    auto row = db().prepare("SELECT date, absence_type, remark, student_id FROM local_attendance").value();
    ASSERT_TRUE(row.step().value());
    EXPECT_EQ(row.text(0).find("2026"), std::string::npos);
    EXPECT_EQ(row.text(1).find("질병"), std::string::npos);
    EXPECT_EQ(row.text(2).find("독감"), std::string::npos);
    EXPECT_EQ(row.text(3), "s1");
}

TEST_F(Attendance, MonthsFilterByTheDecryptedDatePrefix) {
    for (const char* date : {"2026-02-27", "2026-03-02", "2026-03-31", "2026-04-01"})
        ASSERT_TRUE(SaveAttendanceRecord(app, "s1", date, "질병결석", ""));
    // A legacy row whose date was stored in the clear still filters.
    ASSERT_TRUE(db().run("INSERT INTO local_attendance (id, student_id, date, absence_type) "
                         "VALUES ('plain', 's2', '2026-03-09', '기타결석')"));
    EXPECT_EQ(datesOf(GetMonthAttendanceRecords(app, "2026-03")),
              (std::vector<std::string>{"2026-03-02", "2026-03-09", "2026-03-31"}));
    // Four saved rows plus the planted one; the empty prefix lets all five through.
    EXPECT_EQ(GetMonthAttendanceRecords(app, "").size(), 5u);
    EXPECT_TRUE(GetMonthAttendanceRecords(app, "2025").empty());
}

TEST_F(Attendance, SchoolYearsRunFromMarchToTheEndOfFebruary) {
    // The dates sit on both sides of each year's edges, including the leap day of 2028.
    const char* dates[] = {"2025-02-28", "2025-03-01", "2025-12-31", "2026-02-28", "2026-03-01",
                           "2027-03-01", "2028-02-28", "2028-02-29", "2028-03-01"};
    for (const char* date : dates) ASSERT_TRUE(SaveAttendanceRecord(app, "s1", date, "질병결석", ""));
    struct Case {
        int year;
        std::vector<std::string> dates;
    };
    // A school year carries the number of the year it starts in, so 2025-02-28 falls under 2024.
    // Year 2027 must include 2028-02-29, which an end fixed at February 28 would lose.
    const Case cases[] = {
        {2025, {"2025-03-01", "2025-12-31", "2026-02-28"}},
        {2027, {"2027-03-01", "2028-02-28", "2028-02-29"}},
        {2024, {"2025-02-28"}},
        {2030, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(datesOf(GetSchoolYearRecords(app, c.year)), c.dates) << c.year;
}

TEST_F(Attendance, ReadingFillsDefaultsAndSkipsUnreadableRows) {
    // NULL columns read as defaults: an empty reason, one day, papers not handed in. The one flag
    // set to 1 shows that real values still come through.
    ASSERT_TRUE(db().run("INSERT INTO local_attendance (id, student_id, date, absence_type, remark, counted_days, "
                         "has_app, has_report, has_abs_report) VALUES ('a', 's1', '2026-03-03', '질병결석', NULL, "
                         "NULL, NULL, 1, NULL)"));
    // The explicit NULL in created_at makes this row unreadable. It must be left out without
    // costing the query the good row beside it.
    ASSERT_TRUE(db().run("INSERT INTO local_attendance (id, student_id, date, absence_type, created_at) "
                         "VALUES ('b', 's1', '2026-03-04', '질병결석', NULL)"));
    const auto rows = GetMonthAttendanceRecords(app, "2026-03");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "a");
    EXPECT_EQ(rows[0].remark, "");
    EXPECT_EQ(rows[0].counted_days, 1.0);
    EXPECT_FALSE(rows[0].has_app);
    EXPECT_TRUE(rows[0].has_report);
    EXPECT_FALSE(rows[0].has_abs_report);
}

TEST_F(Attendance, ReplacingAnEventSharesTheTotalAndKeepsNothingOfTheOldRows) {
    struct Case {
        double total;
        double each;
    };
    // The total is split evenly over the four new dates: 4 gives 1.0 each and 2 gives 0.5 each.
    for (const Case c : {Case{4, 1.0}, Case{2, 0.5}}) {
        ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-03", "질병결석", "감기"));
        ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-04", "질병결석", "감기"));
        // All old ids are handed over, so the two March 3 and 4 rows must go and just the four new
        // ones remain. The three flags stand for the app, report and abs_report papers, in that
        // order.
        ASSERT_TRUE(ReplaceAttendanceEvent(app, idsOf("s1"), "s1",
                                           {"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-12"}, "교외체험학습",
                                           "", c.total, true, false, true));
        const auto rows = rowsOf("s1");
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_EQ(rows[0].date, "2026-03-09");
        for (const auto& row : rows) {
            EXPECT_EQ(row.counted_days, c.each);
            EXPECT_EQ(row.absence_type, "교외체험학습");
            EXPECT_EQ(row.remark, "");  // no default reason here
            EXPECT_TRUE(row.has_app);
            EXPECT_FALSE(row.has_report);
            EXPECT_TRUE(row.has_abs_report);
        }
        // With no new dates a replacement is a plain deletion. It also empties the student's rows,
        // so the second case starts from nothing.
        ASSERT_TRUE(ReplaceAttendanceEvent(app, idsOf("s1"), "s1", {}, "질병결석", "", 0, false, false, false));
        EXPECT_TRUE(rowsOf("s1").empty());
    }
}

TEST_F(Attendance, AReplacementThatFailsHalfWayLeavesTheEventAsItWas) {
    for (const char* date : {"2026-03-03", "2026-03-04", "2026-03-05"})
        ASSERT_TRUE(SaveAttendanceRecord(app, "s1", date, "질병결석", "감기"));
    // Taken before the attempt, to compare the surviving rows with.
    const auto before = rowsOf("s1");
    // Two of the three new rows fit; the third insertion fails after the old rows were deleted.
    failInsertsAfter("s1", 2);
    const Status replaced = ReplaceAttendanceEvent(app, idsOf("s1"), "s1", {"2026-03-09", "2026-03-10", "2026-03-11"},
                                                   "기타결석", "가정 사정", 3, false, false, false);
    ASSERT_FALSE(replaced);
    // The store's own message must reach the caller.
    EXPECT_NE(replaced.error().message.find("injected failure"), std::string::npos) << replaced.error().message;
    const auto after = rowsOf("s1");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Comparing ids shows that the original rows are back, not new ones with the same dates.
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].date, before[i].date);
        EXPECT_EQ(after[i].absence_type, "질병결석");
    }
}

TEST_F(Attendance, SetOperationsChangeEveryListedRowAndNothingElse) {
    for (const char* date : {"2026-03-03", "2026-03-04", "2026-03-05"})
        ASSERT_TRUE(SaveAttendanceRecord(app, "s1", date, "질병결석", "감기"));
    ASSERT_TRUE(SaveAttendanceRecord(app, "s2", "2026-03-03", "질병결석", "감기"));
    const auto ids = idsOf("s1");
    // The two earliest rows are edited. The third row, and the s2 row that shares a date with the
    // first, must stay as they were.
    const std::vector<std::string> two{ids[0], ids[1]};

    // The value is a total for the listed rows, not an amount for each: 3 over two rows stores
    // 1.5.
    ASSERT_TRUE(SaveAttendanceDays(app, two, 3));
    ASSERT_TRUE(SaveAttendanceRemarks(app, two, "장염"));
    ASSERT_TRUE(SaveAttendanceType(app, two, "기타결석"));
    ASSERT_TRUE(SaveAttendanceDocs(app, two, "report", true));
    auto rows = rowsOf("s1");
    for (int i : {0, 1}) {
        EXPECT_EQ(rows[i].counted_days, 1.5);
        EXPECT_EQ(rows[i].remark, "장염");
        EXPECT_EQ(rows[i].absence_type, "기타결석");
        EXPECT_TRUE(rows[i].has_report);
    }
    EXPECT_EQ(rows[2].counted_days, 1.0);
    EXPECT_EQ(rows[2].remark, "감기");
    EXPECT_EQ(rows[2].absence_type, "질병결석");
    EXPECT_FALSE(rows[2].has_report);
    EXPECT_EQ(rowsOf("s2").at(0).remark, "감기");

    // A total of zero is stored as zero and does not fall back to the one-day default.
    ASSERT_TRUE(SaveAttendanceDays(app, two, 0));
    ASSERT_TRUE(SaveAttendanceDocs(app, two, "report", false));
    // rows is a copy, so it has to be read again after each round of edits.
    rows = rowsOf("s1");
    EXPECT_EQ(rows[0].counted_days, 0.0);
    EXPECT_EQ(rows[1].counted_days, 0.0);
    EXPECT_FALSE(rows[0].has_report);

    for (const char* kind : {"app", "abs_report"}) ASSERT_TRUE(SaveAttendanceDocs(app, {ids[2]}, kind, true));
    EXPECT_TRUE(rowsOf("s1")[2].has_app);
    EXPECT_TRUE(rowsOf("s1")[2].has_abs_report);

    // Empty lists succeed at once; unknown ids change nothing.
    EXPECT_TRUE(SaveAttendanceDays(app, {}, 5));
    // With an empty list even an unknown paper kind succeeds, because there is no row to apply it
    // to.
    EXPECT_TRUE(SaveAttendanceDocs(app, {}, "anything", true));
    EXPECT_TRUE(SaveAttendanceRemarks(app, {"no-such-row"}, "x"));
}

TEST_F(Attendance, OnlyTheThreePaperKindsReachTheStore) {
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-03", "질병결석", ""));
    const auto ids = idsOf("s1");
    // The kind must match a whole known word. Other letter case, the column's own name, a trailing
    // space, an empty text and a piece of SQL are all refused with the same error.
    for (const char* kind : {"APP", "has_app", "app; DROP TABLE local_attendance", "", "report "}) {
        const Status status = SaveAttendanceDocs(app, ids, kind, true);
        ASSERT_FALSE(status) << kind;
        EXPECT_EQ(status.error().message, "invalid doc type");
    }
    // A refused call must leave all three papers unset.
    const auto row = rowsOf("s1").at(0);
    EXPECT_FALSE(row.has_app);
    EXPECT_FALSE(row.has_report);
    EXPECT_FALSE(row.has_abs_report);
}

TEST_F(Attendance, DeletingRemovesOneRowAndAnUnknownIdSucceeds) {
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-03", "질병결석", ""));
    ASSERT_TRUE(SaveAttendanceRecord(app, "s1", "2026-03-04", "질병결석", ""));
    // Index 0 is March 3, so March 4 is the row that remains.
    ASSERT_TRUE(DeleteAttendanceRecord(app, idsOf("s1")[0]));
    ASSERT_TRUE(DeleteAttendanceRecord(app, "no-such-row"));
    EXPECT_EQ(datesOf(rowsOf("s1")), std::vector<std::string>{"2026-03-04"});
}

TEST_F(Attendance, WithoutTheStoreWritesFailAndReadsAreEmpty) {
    App closed;
    const std::vector<std::string> ids{"a"};
    // The last entry has an empty list, which succeeds on an open store. Its failure here shows
    // that the missing store is reported before the empty list is accepted.
    for (const Status& status :
         {SaveAttendanceRecord(closed, "s1", "2026-03-03", "질병결석", ""),
          ReplaceAttendanceEvent(closed, ids, "s1", {"2026-03-03"}, "질병결석", "", 1, false, false, false),
          DeleteAttendanceRecord(closed, "a"), SaveAttendanceRemarks(closed, ids, "x"),
          SaveAttendanceDays(closed, ids, 1), SaveAttendanceType(closed, ids, "x"),
          SaveAttendanceDocs(closed, ids, "app", true), SaveAttendanceDocs(closed, {}, "app", true)}) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, "local attendance db not initialized");
    }
    // Reads have no error to return, so a missing store looks the same as a store with no rows.
    EXPECT_TRUE(GetMonthAttendanceRecords(closed, "").empty());
    EXPECT_TRUE(GetSchoolYearRecords(closed, 2026).empty());
}

TEST_F(Attendance, OperationsTakeAndGiveTheInterfacesShapes) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    // Arguments travel as a JSON list in parameter order, and an operation with nothing to return
    // answers null.
    EXPECT_EQ(ops.invoke("SaveAttendanceRecord", Json{"s1", "2026-03-03", "질병결석", "감기"}).value(), Json(nullptr));
    const Json month = ops.invoke("GetMonthAttendanceRecords", Json{"2026-03"}).value();
    ASSERT_EQ(month.size(), 1u);
    const Json& row = month[0];
    // The exact field count makes this test fail when a field is added to or dropped from the
    // interface.
    EXPECT_EQ(row.size(), 10u);
    EXPECT_EQ(row.at("date"), "2026-03-03");
    EXPECT_EQ(row.at("absence_type"), "질병결석");
    EXPECT_EQ(row.at("remark"), "감기");
    EXPECT_EQ(row.at("counted_days"), 1.0);
    EXPECT_EQ(row.at("has_app"), false);
    EXPECT_TRUE(row.at("created_at").get<std::string>().ends_with("Z"));

    // The edit operations take a list of ids as their first argument, so even a single id is
    // wrapped in a list.
    const Json id = Json::array({row.at("id")});
    EXPECT_EQ(ops.invoke("SaveAttendanceDays", Json{id, 2.5}).value(), Json(nullptr));
    EXPECT_EQ(ops.invoke("SaveAttendanceDocs", Json{id, "app", true}).value(), Json(nullptr));
    EXPECT_EQ(ops.invoke("SaveAttendanceType", Json{id, "기타결석"}).value(), Json(nullptr));
    EXPECT_EQ(ops.invoke("SaveAttendanceRemarks", Json{id, "사유"}).value(), Json(nullptr));
    const Json year = ops.invoke("GetSchoolYearRecords", Json{2026}).value();
    ASSERT_EQ(year.size(), 1u);
    EXPECT_EQ(year[0].at("counted_days"), 2.5);
    // The total of 2.5 went to a single row, so it is stored undivided and shows up unchanged in
    // the text.
    EXPECT_EQ(ops.invoke("BuildAttendanceRemark", Json{"s1", 2026}).value(), "기타결석 2.5일(사유)");

    EXPECT_EQ(ops.invoke("ReplaceAttendanceEvent",
                         Json{id, "s1", Json::array({"2026-03-09", "2026-03-10"}), "질병결석", "", 2, false, true, false})
                  .value(),
              Json(nullptr));
    // Two days over two dates store 1.0 each and add up to 2 again; with no reason the brackets
    // are left out. Through the registry the answer is the text alone.
    EXPECT_EQ(ops.invoke("GenerateAndStageAttendanceRemark", Json{"s1", 2026}).value(), "질병결석 2일");
    const Json rows = ops.invoke("GetMonthAttendanceRecords", Json{""}).value();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(ops.invoke("DeleteAttendanceRecord", Json{rows[0].at("id")}).value(), Json(nullptr));

    // A refusal by the operation itself keeps the message of the direct call.
    const auto wrong = ops.invoke("SaveAttendanceDocs", Json{id, "APP", true});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "invalid doc type");
    // An argument of the wrong type gives an error that names the operation and counts arguments
    // from 1.
    const auto badArgument = ops.invoke("SaveAttendanceDays", Json{"not-a-list", 1});
    ASSERT_FALSE(badArgument);
    EXPECT_EQ(badArgument.error().message, "argument 1 of SaveAttendanceDays must be a list of strings");
}

}  // namespace
}  // namespace mv
