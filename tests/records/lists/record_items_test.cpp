/*
 * Tests a student's list entries such as awards, books read and volunteer work, from the saved
 * fields to the line of text made from them. Formatting is a pure function of one item and is
 * tested without a store. Saving, reading and deleting run on the fixture's store, directly and
 * through the operation registry. Four general fields, f1 to f4, serve all item types, so the type
 * alone decides what each field means in the line.
 */
#include "records/lists/record_items.hpp"

#include <gtest/gtest.h>

#include <array>
#include <regex>

#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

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
    // Awards put the filled fields after the name in parentheses, so an empty f3 leaves no stray
    // comma. Reading uses f2 and drops f3, so 1학기 is not shown. Volunteer work puts f2 after the
    // name and f3 in parentheses, and leaves out the date in f4. Without a name the line is empty,
    // whatever else is filled.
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
    // Blank parts must not leave separators behind: four parts with two blanks give one comma, not
    // three.
    const std::array<std::string_view, 4> parts{" 가 ", "", "  ", "나"};
    EXPECT_EQ(joinNonEmpty(parts, ", "), "가, 나");
    EXPECT_EQ(joinNonEmpty(std::span<const std::string_view>(), ", "), "");
}

class RecordItems : public test::RecordsTest {};

TEST_F(RecordItems, SavedFieldsReadBackTrimmedOldestFirstPerStudentAndType) {
    const auto first = SaveRecordItem(app, "s1", "volunteer", " 환경정화 ", "\u00a04시간 ", "구청\u3000", "2026.04.01.");
    ASSERT_TRUE(first) << first.error().message;
    // The returned id is a random UUID: the third group starts with the version digit 4, and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(*first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
    ASSERT_TRUE(SaveRecordItem(app, "s1", "volunteer", "도서관 정리", "", "", ""));
    ASSERT_TRUE(SaveRecordItem(app, "s1", "award", "표창", "", "", ""));
    ASSERT_TRUE(SaveRecordItem(app, "s2", "volunteer", "급식 도우미", "", "", ""));

    const auto items = GetRecordItems(app, "s1", "volunteer");
    ASSERT_EQ(items.size(), 2u);
    // The stored time has whole seconds, so two quick saves can share it. Oldest first must hold
    // even then.
    EXPECT_EQ(items[0].id, *first);
    EXPECT_EQ(items[0].f1, "환경정화");
    EXPECT_EQ(items[0].f2, "4시간");
    EXPECT_EQ(items[0].f3, "구청");
    EXPECT_EQ(items[0].f4, "2026.04.01.");
    EXPECT_EQ(items[0].student_id, "s1");
    EXPECT_EQ(items[0].item_type, "volunteer");
    EXPECT_TRUE(std::regex_match(items[0].created_at, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)")));
    EXPECT_EQ(items[1].f1, "도서관 정리");
    EXPECT_EQ(formatRecordItem(items[0]), "환경정화 4시간 (구청)");

    ASSERT_TRUE(DeleteRecordItem(app, *first));
    // Deleting an unknown id succeeds and removes nothing, as the count below shows.
    ASSERT_TRUE(DeleteRecordItem(app, "no-such-id"));
    EXPECT_EQ(GetRecordItems(app, "s1", "volunteer").size(), 1u);
}

TEST_F(RecordItems, RefusesUnknownTypesBlankNamesAndAClosedStoreInThatOrder) {
    struct Case {
        const char* type;
        const char* f1;
        const char* error;
    };
    // The type is matched exactly, including case. The last case breaks both rules and gets the
    // type error, so the type is checked before the name.
    const Case cases[] = {
        {"Award", "표창", "invalid item_type: Award"},
        {"", "표창", "invalid item_type: "},
        {"award", " \t\u3000", "first field is required"},
        {"Award", "", "invalid item_type: Award"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto saved = SaveRecordItem(app, "s1", c.type, c.f1, "", "", "");
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, c.error);
    }
    EXPECT_EQ(count("local_record_items"), 0);

    app.secureDB.reset();
    // Type and name are both wrong here too, but the closed store is reported, so that check comes
    // before the other two.
    EXPECT_EQ(SaveRecordItem(app, "s1", "Award", "", "", "", "").error().message, "local db not initialized");
    EXPECT_EQ(DeleteRecordItem(app, "x").error().message, "local db not initialized");
    EXPECT_TRUE(GetRecordItems(app, "s1", "award").empty());
}

TEST_F(RecordItems, OperationsAnswerTheInterfaceWithIdsAndLists) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    const auto id = ops.invoke("SaveRecordItem", nlohmann::json{"s1", "reading", "어린왕자", "생텍쥐페리", "1학기", ""});
    ASSERT_TRUE(id) << id.error().message;
    ASSERT_TRUE(id->is_string());
    const auto list = ops.invoke("GetRecordItems", nlohmann::json{"s1", "reading"});
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]["f1"], "어린왕자");
    EXPECT_EQ((*list)[0]["id"], *id);
    // A student without items gets an empty array, not null, so the interface can loop over the
    // answer without a special case.
    EXPECT_EQ(ops.invoke("GetRecordItems", nlohmann::json{"s9", "reading"})->dump(), "[]");
    EXPECT_TRUE(ops.invoke("DeleteRecordItem", nlohmann::json{*id}));
}

}  // namespace
}  // namespace mv
