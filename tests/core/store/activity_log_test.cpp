// The audit log: writes that never fail their caller, capped reads, and the masking of what it shows.
#include "core/store/activity_log.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "core/store/store_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;
using test::StoreTest;

// Adds a parsed view of the log to the store fixture, so the tests compare JSON entries instead of
// the text that GetActivityLog returns.
class ActivityLog : public StoreTest {
protected:
    Json read(std::int64_t limit) { return Json::parse(GetActivityLog(app, limit).value()); }
};

// The log gets 2100 rows, more than the largest limit that is honoured, so every case is cut by
// its limit and not by the end of the table.
TEST_F(ActivityLog, ReadsTheNewestEntriesWithinTheCap) {
    ASSERT_TRUE(db().withTransaction([](Connection& c) -> Status {
        for (int i = 1; i <= 2100; ++i)
            MV_TRY_STATUS(
                c.run("INSERT INTO local_activity_log (action, detail) VALUES ('x', ?)", std::to_string(i)));
        return {};
    }));
    struct Case {
        std::int64_t limit;
        std::size_t expected;
    };
    // A limit outside 1 to 2000 falls back to 200 and is not clamped to the nearer bound: 2001
    // gives 200 entries, while 2000 gives 2000.
    for (const Case c : {Case{0, 200}, Case{-3, 200}, Case{5000, 200}, Case{2001, 200}, Case{2000, 2000},
                         Case{1, 1}, Case{17, 17}}) {
        SCOPED_TRACE(c.limit);
        const Json entries = read(c.limit);
        ASSERT_EQ(entries.size(), c.expected);
        EXPECT_EQ(entries.front().at("id"), 2100) << "newest first";
    }
}

TEST_F(ActivityLog, EntriesCarryTextsAndAnUtcTime) {
    logActivity(app, "student.create", "student", "local_1700000000", "3학년 2반 3번 홍길동");
    // This insert names only the action, so the columns it leaves out must come back as empty
    // strings and not as JSON null.
    ASSERT_TRUE(db().run("INSERT INTO local_activity_log (action) VALUES ('class.remove')"));
    const Json entries = read(10);
    ASSERT_EQ(entries.size(), 2u);
    // The time is not known beforehand, so created_at is compared with itself; this check fixes
    // the set of keys and the other values, and the pattern below checks the time.
    EXPECT_EQ(entries[0], (Json{{"id", 2},
                                {"action", "class.remove"},
                                {"resource_type", ""},
                                {"resource_id", ""},
                                {"detail", ""},
                                {"created_at", entries[0].at("created_at")}}));
    EXPECT_TRUE(std::regex_match(entries[0].at("created_at").get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // The id has sixteen characters: the first two and the last two stay, and the twelve between
    // them become stars.
    EXPECT_EQ(entries[1].at("resource_id"), "lo************00");
    EXPECT_EQ(entries[1].at("detail"), "3학년 2반 3번 홍*동");
    EXPECT_EQ(entries[1].at("resource_type"), "student");

    // The stored entry keeps the full text; only what leaves is masked.
    EXPECT_EQ(db().scalar<std::string>("SELECT detail FROM local_activity_log WHERE id = 1").value().value(),
              "3학년 2반 3번 홍길동");

    ASSERT_TRUE(ClearActivityLog(app));
    EXPECT_EQ(GetActivityLog(app, 10).value(), "[]");
}

TEST_F(ActivityLog, BoundOperations) {
    OpRegistry ops;
    registerActivityLogOps(ops, app);
    ASSERT_TRUE(
        ops.invoke("LogActivity", Json::array({"class.add", "class", "2026-3-2", "3학년 2반 (담임)"})));
    // The operation hands back a JSON string whose content is JSON again, so it is taken out as
    // text and parsed a second time.
    const Json entries =
        Json::parse(ops.invoke("GetActivityLog", Json::array({2000})).value().get<std::string>());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].at("action"), "class.add");
    EXPECT_EQ(entries[0].at("resource_id"), "20****-2");
    ASSERT_TRUE(ops.invoke("ClearActivityLog", Json::array()));
    EXPECT_EQ(count("local_activity_log"), 0);
}

TEST(ActivityLogWithoutStore, WritesAreDroppedAndReadsFail) {
    App app;
    logActivity(app, "student.create", "student", "x", "y");  // nothing to fail
    const auto read = GetActivityLog(app, 10);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "local DB uninitialized");
    EXPECT_EQ(ClearActivityLog(app).error().message, "local DB uninitialized");
}

TEST(ActivityMasking, ResourceIds) {
    struct Case {
        const char* id;
        const char* shown;
    };
    // Ids of one to four characters all show four stars, which hides their length. From five on,
    // two characters stay at each end. The Korean id shows that characters are counted and not
    // bytes: six characters leave two stars.
    for (const Case c : {Case{"", ""}, Case{"a", "****"}, Case{"abcd", "****"}, Case{"abcde", "ab*de"},
                         Case{"local_1700000000", "lo************00"}, Case{"학생아이디다", "학생**디다"}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(maskResourceId(c.id), c.shown);
        EXPECT_EQ(maskResourceId(maskResourceId(c.id)), c.shown) << "masking twice changes nothing";
    }
}

TEST(ActivityMasking, DetailsHidePhonesMailAndNames) {
    struct Case {
        const char* detail;
        const char* shown;
    };
    // A phone's middle group becomes four stars whether it had three digits or four, and the
    // separators become dashes. Mail keeps at most two leading characters. A name is masked after
    // a number with 번, or after the words for pupil or teacher: two characters keep the first,
    // longer ones the first and last. A count such as 5명 does not start a name.
    for (const Case c : {
             Case{"3번 홍길동", "3번 홍*동"},
             Case{"010-1234-5678", "010-****-5678"},
             Case{"보호자 01012345678 변경", "보호자 010-****-5678 변경"},
             Case{"011.234.5678", "011-****-5678"},
             Case{"02-123-4567", "02-****-4567"},
             Case{"031 1234 5678", "031-****-5678"},
             Case{"hong.gd@school.kr", "ho***@school.kr"},
             Case{"a@b.kr", "a***@b.kr"},
             Case{"학생 김철수 전학", "학생 김*수 전학"},
             Case{"교사 남궁민수", "교사 남**수"},
             Case{"2학년 3반 4번 이영", "2학년 3반 4번 이*"},
             Case{"12번 박지민, 13번 최유리", "12번 박*민, 13번 최*리"},
             Case{"3학년 2반 (담임)", "3학년 2반 (담임)"},
             Case{"5명 삭제", "5명 삭제"},
             Case{"", ""},
         }) {
        SCOPED_TRACE(c.detail);
        EXPECT_EQ(maskActivityDetail(c.detail), c.shown);
        EXPECT_EQ(maskActivityDetail(c.shown), c.shown) << "masking twice changes nothing";
    }
}

}  // namespace
}  // namespace mv
