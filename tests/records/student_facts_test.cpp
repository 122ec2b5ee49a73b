// School events, student activities and roles: the stored forms and the NEIS texts made from them.
#include <gtest/gtest.h>

#include "records/neis/neis_date.hpp"
#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "records/lists/school_events.hpp"
#include "records/lists/student_activities.hpp"
#include "records/lists/student_roles.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using test::RecordsTest;

// A date with three parts and a four-character year is padded and closed with a dot: 2026-3-5
// becomes 2026.03.05. with both numbers widened. Anything else only has its dashes turned into
// dots, so 26-3-5 gives 26.3.5, and a fourth part or an empty one leaves the text as it was.
// No-break and ideographic spaces at the ends are trimmed like ordinary ones.
TEST(NeisDate, WritesFullDatesInTheNeisFormAndLeavesOthersDotted) {
    const std::pair<const char*, const char*> cases[] = {
        {"2026-3-5", "2026.03.05."},
        {"2026.03.05", "2026.03.05."},
        {"2026.03.05.", "2026.03.05."},
        {" 2026-12-25\u00a0", "2026.12.25."},
        {"\u30002026.3.05\u3000", "2026.03.05."},
        {"26-3-5", "26.3.5"},
        {"2026.3", "2026.3"},
        {"3월 5일", "3월 5일"},
        {"", ""},
        {"  ", ""},
        {"2026..5", "2026..5"},
        {"2026.3.5.7", "2026.3.5.7"},
        {"abcd-e-f", "abcd.0e.0f."},  // parts are not checked for digits
    };
    for (const auto& [given, expected] : cases) EXPECT_EQ(normalizeNeisDate(given), expected) << given;
}

TEST(StudentRoleText, WritesScopeNameAndTermOnlyWithBothDates) {
    struct Case {
        const char* scope;
        const char* name;
        const char* start;
        const char* end;
        const char* text;
    };
    // One missing date drops the whole bracket, never leaving half a term. The scope 전체 is written
    // as 학급, and a blank name gives an empty text even when scope and both dates are present.
    const Case cases[] = {
        {"전교", "학생자치회 부회장", "2026.03.01", "2026-08-18", "전교 학생자치회 부회장(2026.03.01.-2026.08.18.)"},
        {"전교", "학생자치회 부회장", "2026.03.01", "", "전교 학생자치회 부회장"},
        {"학년", "부장", "", "2026.08.18.", "학년 부장"},
        {"전체", "반장", "2026.3.2", "2026.7.20", "학급 반장(2026.03.02.-2026.07.20.)"},
        {" 학년 ", " 서기 ", "", "", "학년 서기"},
        {"전교", "  ", "2026.03.01", "2026.08.18", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatStudentRole({.role_name = c.name, .scope = c.scope, .start_date = c.start, .end_date = c.end}),
                  c.text);
    }
    // The middle role has a blank name and must leave no stray comma behind.
    const StudentRole roles[] = {{.role_name = "회장", .scope = "학급"}, {.role_name = " "}, {.role_name = "부장", .scope = "학년"}};
    EXPECT_EQ(formatStudentRoles(roles), "학급 회장, 학년 부장");
}

TEST(StudentActivityText, WritesTitleDateAndDetailJoinedWithSemicolons) {
    // The third title is only an ideographic space, so that entry drops out of the joined text
    // although it has a date.
    const StudentActivity activities[] = {
        {.activity_date = "", .title = "체육대회"},
        {.activity_date = "2026-4-10", .title = " 학급 회의 ", .detail = " 사회 맡음 "},
        {.activity_date = "2026.05.01.", .title = "\u3000"},
        {.activity_date = "", .title = "봉사", .detail = "정리 담당"},
    };
    // Title, bracketed date and detail are each trimmed; the date follows the title directly and
    // the detail comes after one space.
    EXPECT_EQ(formatStudentActivity(activities[1]), "학급 회의(2026.04.10.) 사회 맡음");
    EXPECT_EQ(formatStudentActivities(activities), "체육대회; 학급 회의(2026.04.10.) 사회 맡음; 봉사 정리 담당");
    EXPECT_EQ(formatStudentActivities({}), "");
}

// Adds nothing to the fixture; it gives the tests that need a store their own suite name, while
// the formatting tests above run without one.
class StudentFacts : public RecordsTest {};

TEST_F(StudentFacts, ActivitiesAreStoredNormalisedAndWrittenOldestDateFirst) {
    ASSERT_TRUE(SaveStudentActivity(app, "s1", "autonomy", "2026.04.10.", "학급 회의", "사회 맡음", "수기"));
    // The empty area is stored as autonomy, which list[0] confirms below.
    ASSERT_TRUE(SaveStudentActivity(app, "s1", "", "", "체육대회", "", ""));
    ASSERT_TRUE(SaveStudentActivity(app, "s2", "", "", "다른 학생", "", ""));
    // Every argument has spaces around it and the date is unpadded, so this one row shows both the
    // trimming and the date form.
    const auto saved = SaveStudentActivity(app, "s1", " club ", " 2026-3-5 ", " 동아리 발표 ", " 발표자 ", " 누가기록 ");
    ASSERT_TRUE(saved);

    // Undated entries come first, then the oldest date. With padded months and days, text order
    // and date order agree: an empty string sorts before 2026.03.05. and that before 2026.04.10.
    const auto list = GetStudentActivities(app, "s1");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].title, "체육대회");
    EXPECT_EQ(list[0].area, "autonomy");
    EXPECT_EQ(list[1].id, *saved);
    EXPECT_EQ(list[1].area, "club");
    EXPECT_EQ(list[1].activity_date, "2026.03.05.");
    EXPECT_EQ(list[1].title, "동아리 발표");
    EXPECT_EQ(list[1].detail, "발표자");
    EXPECT_EQ(list[1].source, "누가기록");
    // Follows the same order as the list, so the undated event opens the text.
    EXPECT_EQ(FormatStudentActivitiesForNeis(app, "s1"),
              "체육대회; 동아리 발표(2026.03.05.) 발표자; 학급 회의(2026.04.10.) 사회 맡음");
    EXPECT_EQ(FormatStudentActivitiesForNeis(app, "nobody"), "");

    // The title is trimmed before it is checked, so spaces and tabs alone are refused and no row
    // is added.
    EXPECT_EQ(SaveStudentActivity(app, "s1", "", "", " \t", "", "").error().message, "title is required");
    ASSERT_TRUE(DeleteStudentActivity(app, *saved));
    ASSERT_TRUE(DeleteStudentActivity(app, "unknown"));
    // Three activities of s1 less the one deleted; the unknown id removed nothing.
    EXPECT_EQ(GetStudentActivities(app, "s1").size(), 2u);
}

TEST_F(StudentFacts, RolesAreListedNewestStartFirstWithTheirScopeNormalised) {
    ASSERT_TRUE(SaveStudentRole(app, "s1", "반장", "학급", "2026-3-2", "2026-7-20"));
    ASSERT_TRUE(SaveStudentRole(app, "s1", " 학생자치회 부회장 ", "전교", "2026.09.01", "2027.02.10"));
    ASSERT_TRUE(SaveStudentRole(app, "s1", "모둠장", "전체", "", ""));
    // Runs the other way from activities: the latest start comes first, so the role without dates
    // ends up last.
    const auto list = GetStudentRoles(app, "s1");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].role_name, "학생자치회 부회장");
    EXPECT_EQ(list[0].start_date, "2026.09.01.");
    EXPECT_EQ(list[2].role_name, "모둠장");
    EXPECT_EQ(list[2].scope, "학급");
    // Reads the column itself to show that 전체 was already replaced when saving, not only when the
    // list is read or formatted.
    EXPECT_EQ(stored("SELECT scope FROM local_student_roles WHERE role_name = ?", "모둠장"), "학급");
    EXPECT_EQ(FormatStudentRolesForNeis(app, "s1"),
              "전교 학생자치회 부회장(2026.09.01.-2027.02.10.), 학급 반장(2026.03.02.-2026.07.20.), 학급 모둠장");

    EXPECT_EQ(SaveStudentRole(app, "s1", "", "전교", "", "").error().message, "role_name is required");
    ASSERT_TRUE(DeleteStudentRole(app, list[0].id));
    EXPECT_EQ(GetStudentRoles(app, "s1").size(), 2u);
}

TEST_F(StudentFacts, SchoolEventsAreOrderedByDateWithUndatedOnesFirst) {
    // The events are saved in the reverse of the expected order, so insertion order alone could
    // not satisfy the checks below.
    ASSERT_TRUE(SaveSchoolEvent(app, " 체육대회 ", "2026-5-1", " 학교행사 ", 0));
    ASSERT_TRUE(SaveSchoolEvent(app, "입학식", "2026.03.02", "", 1));
    ASSERT_TRUE(SaveSchoolEvent(app, "학급 회의", "", "", 0));
    const auto events = GetSchoolEvents(app);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].name, "학급 회의");
    EXPECT_EQ(events[1].name, "입학식");
    EXPECT_EQ(events[1].grade, 1);
    EXPECT_EQ(events[2].event_date, "2026.05.01.");
    EXPECT_EQ(events[2].category, "학교행사");
    // A name made of one ideographic space is blank after trimming.
    EXPECT_EQ(SaveSchoolEvent(app, "\u3000", "", "", 0).error().message, "name is required");
    ASSERT_TRUE(DeleteSchoolEvent(app, events[0].id));
    EXPECT_EQ(GetSchoolEvents(app).size(), 2u);
}

TEST_F(StudentFacts, MissingOptionalColumnsReadAsEmptyAndAClosedStoreRefusesWrites) {
    // Written with plain SQL to get NULL columns, since SaveSchoolEvent takes empty strings and a
    // number instead. The getter has to turn them into empty text and grade 0 and must not skip
    // the row.
    ASSERT_TRUE(db().run("INSERT INTO local_school_events (id, name, event_date, category, grade) "
                         "VALUES ('e', '행사', NULL, NULL, NULL)"));
    // Leaves out both dates, so they are unset in the row and must read as empty strings.
    ASSERT_TRUE(db().run("INSERT INTO local_student_roles (id, student_id, role_name, scope) VALUES ('r', 's1', '서기', '학급')"));
    const auto events = GetSchoolEvents(app);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event_date, "");
    EXPECT_EQ(events[0].category, "");
    EXPECT_EQ(events[0].grade, 0);
    const auto roles = GetStudentRoles(app, "s1");
    ASSERT_EQ(roles.size(), 1u);
    EXPECT_EQ(roles[0].start_date, "");

    // Closes the store in mid-test; everything after this line sees an App without one.
    app.secureDB.reset();
    EXPECT_EQ(SaveSchoolEvent(app, "a", "", "", 0).error().message, "local db not initialized");
    // The title is empty too, yet the error names the store: the open store is checked before the
    // arguments. The role save below shows the same order.
    EXPECT_EQ(SaveStudentActivity(app, "s", "", "", "", "", "").error().message, "local db not initialized");
    EXPECT_EQ(SaveStudentRole(app, "s", "", "", "", "").error().message, "local db not initialized");
    EXPECT_EQ(DeleteStudentRole(app, "r").error().message, "local db not initialized");
    EXPECT_TRUE(GetSchoolEvents(app).empty());
    EXPECT_TRUE(GetStudentActivities(app, "s1").empty());
    // Formatting builds on a read, so a closed store gives an empty text and no error.
    EXPECT_EQ(FormatStudentRolesForNeis(app, "s1"), "");
}

TEST_F(StudentFacts, OperationsAreRegisteredWithTheirArguments) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    ASSERT_TRUE(ops.invoke("SaveSchoolEvent", nlohmann::json{"축제", "2026-10-2", "행사", 0}));
    const auto events = ops.invoke("GetSchoolEvents", nlohmann::json::array());
    ASSERT_TRUE(events);
    // The operation applies the same date form as the direct call: 2026-10-2 comes back with the
    // day padded and a closing dot.
    EXPECT_EQ((*events)[0]["event_date"], "2026.10.02.");
    EXPECT_EQ((*events)[0]["grade"], 0);
    ASSERT_TRUE(ops.invoke("SaveStudentRole", nlohmann::json{"s1", "반장", "학급", "2026.03.02", "2026.07.20"}));
    EXPECT_EQ(ops.invoke("FormatStudentRolesForNeis", nlohmann::json{"s1"}).value(), "학급 반장(2026.03.02.-2026.07.20.)");
    ASSERT_TRUE(ops.invoke("SaveStudentActivity", nlohmann::json{"s1", "", "", "체육대회", "", "수기"}));
    EXPECT_EQ(ops.invoke("FormatStudentActivitiesForNeis", nlohmann::json{"s1"}).value(), "체육대회");
    // These names are only looked up in the registry, not called, so a missing registration shows
    // here but a wrong argument list would not.
    for (const char* name : {"GetStudentActivities", "DeleteStudentActivity", "GetStudentRoles", "DeleteStudentRole",
                             "DeleteSchoolEvent"})
        EXPECT_TRUE(ops.has(name)) << name;
}

}  // namespace
}  // namespace mv
