/*
 * Checks the two ways opinions are kept: one current opinion per student, replaced on each save,
 * and a history in which each save adds an entry. The tests write through the save functions or
 * plain SQL, read back through the getters, and query the tables directly where encryption or the
 * number of rows matters. The last tests cover an App without a store and the same functions
 * called as registry operations with JSON arguments.
 */
#include "records/notes/opinion.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using test::RecordsTest;

const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
const std::regex kRfc3339(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

class Opinions : public RecordsTest {
protected:
    // Moves every stored time one day back, so the next save is visibly later without waiting a second.
    void ageRows(const char* table) {
        // The table name is joined into the text because SQL cannot bind an identifier as a
        // parameter. A failed assertion here leaves only this helper, and the calling test goes
        // on.
        ASSERT_TRUE(db().run(std::string("UPDATE ") + table + " SET created_at = datetime(created_at, '-1 day')"));
    }
};

TEST_F(Opinions, SavingAgainKeepsOneRowWithTheNewTextALaterTimeAndTheFirstId) {
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "첫 의견"));
    const auto first = GetOpinionRecords(app);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(std::regex_match(first[0].id, kUuidV4)) << first[0].id;
    EXPECT_TRUE(std::regex_match(first[0].created_at, kRfc3339)) << first[0].created_at;
    ageRows("local_opinions");
    // Read again after ageing, because the time in first may fall in the same second as the next
    // save and would then not be smaller.
    const auto aged = GetOpinionRecords(app);

    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "둘째 의견"));
    const auto second = GetOpinionRecords(app);
    ASSERT_EQ(second.size(), 1u);
    // The second save rewrites the student's row and does not insert a new one, so an id held by a
    // caller stays valid.
    EXPECT_EQ(second[0].id, first[0].id);
    EXPECT_EQ(second[0].student_id, "s1");
    EXPECT_EQ(second[0].content, "둘째 의견");
    // A text comparison is enough: both times have the same fixed-width form, so alphabetical
    // order is time order.
    EXPECT_GT(second[0].created_at, aged[0].created_at);
    EXPECT_EQ(count("local_opinions"), 1);
}

// One text is saved three times, once as the current opinion and twice as history. The three
// stored values must differ, so equal opinions cannot be recognised by comparing columns.
TEST_F(Opinions, ContentsAreStoredEncryptedAndDifferentEachTime) {
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "같은 글"));
    ASSERT_TRUE(SaveOpinionHistory(app, "s1", "같은 글"));
    ASSERT_TRUE(SaveOpinionHistory(app, "s1", "같은 글"));
    const std::string current = stored("SELECT content FROM local_opinions WHERE student_id = ?", "s1");
    EXPECT_EQ(current.find("같은 글"), std::string::npos);
    auto rows = db().prepare("SELECT content FROM local_opinion_histories").value();
    std::vector<std::string> histories;
    while (rows.step().value()) histories.push_back(rows.text(0));
    // Must hold before the two entries are indexed below.
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_NE(histories[0], histories[1]);
    for (const auto& h : histories) EXPECT_EQ(h.find("같은 글"), std::string::npos);
    EXPECT_NE(histories[0], current);
}

TEST_F(Opinions, NothingIsTrimmedOrChecked) {
    // No roster row exists in this test, so saving does not depend on the student being known.
    // Empty content is accepted too and comes back empty.
    ASSERT_TRUE(SaveOpinionRecord(app, "unknown-student", ""));
    ASSERT_TRUE(SaveOpinionRecord(app, " s2 ", "  앞뒤 공백  "));
    auto records = GetOpinionRecords(app);
    ASSERT_EQ(records.size(), 2u);
    // Both saves may share a second, so the test sets its own order. A space sorts before the
    // letter u, which puts " s2 " first.
    std::ranges::sort(records, {}, &OpinionRecord::student_id);
    EXPECT_EQ(records[0].student_id, " s2 ");
    EXPECT_EQ(records[0].content, "  앞뒤 공백  ");
    EXPECT_EQ(records[1].student_id, "unknown-student");
    EXPECT_EQ(records[1].content, "");
}

TEST_F(Opinions, HistoriesComeNewestFirstAreNeverMergedAndSurviveTheStudentsRemoval) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(SaveOpinionHistory(app, "s1", "옛 의견"));
    ageRows("local_opinion_histories");
    ASSERT_TRUE(SaveOpinionHistory(app, "s1", "새 의견"));
    ASSERT_TRUE(SaveOpinionHistory(app, "s2", "다른 학생"));
    // Only the roster row goes; the history entries must remain readable by student id.
    ASSERT_TRUE(db().run("DELETE FROM local_students WHERE id = 's1'"));

    const auto histories = GetOpinionHistories(app, "s1");
    ASSERT_EQ(histories.size(), 2u);
    EXPECT_EQ(histories[0].content, "새 의견");
    EXPECT_EQ(histories[1].content, "옛 의견");
    EXPECT_NE(histories[0].id, histories[1].id);
    for (const auto& h : histories) {
        EXPECT_EQ(h.student_id, "s1");
        EXPECT_TRUE(std::regex_match(h.id, kUuidV4));
        EXPECT_TRUE(std::regex_match(h.created_at, kRfc3339));
    }

    ASSERT_TRUE(DeleteOpinionHistory(app, histories[1].id));
    // Deleting an unknown id succeeds and removes nothing, as the counts below confirm.
    ASSERT_TRUE(DeleteOpinionHistory(app, "no-such-entry"));
    const auto left = GetOpinionHistories(app, "s1");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].content, "새 의견");
    EXPECT_EQ(GetOpinionHistories(app, "s2").size(), 1u);
}

TEST_F(Opinions, UnreadableRowsAreSkippedAndForeignCipherTextComesBackAsStored) {
    // Content that was never encrypted is returned unchanged instead of being dropped or reported
    // as an error. The row names no created_at and is still readable, so the column's default
    // fills it in.
    ASSERT_TRUE(db().run("INSERT INTO local_opinions (id, student_id, content) VALUES ('a', 's1', 'plain old text')"));
    // An explicit NULL bypasses that default. The time cannot be read, so this row is left out
    // while the other is still returned.
    ASSERT_TRUE(db().run("INSERT INTO local_opinions (id, student_id, content, created_at) "
                         "VALUES ('b', 's2', 'x', NULL)"));
    const auto records = GetOpinionRecords(app);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].content, "plain old text");
}

TEST_F(Opinions, WithoutTheStoreWritesFailAndReadsAreEmpty) {
    App closed;
    // Each write must report the closed store itself, since the getters below answer with an empty
    // list and no error.
    for (const Status& status : {SaveOpinionRecord(closed, "s1", "x"), SaveOpinionHistory(closed, "s1", "x"),
                                 DeleteOpinionHistory(closed, "id")}) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, "local db not initialized");
    }
    EXPECT_TRUE(GetOpinionRecords(closed).empty());
    EXPECT_TRUE(GetOpinionHistories(closed, "s1").empty());
}

TEST_F(Opinions, OperationsTakeAndGiveTheInterfacesShapes) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    EXPECT_EQ(ops.invoke("SaveOpinionRecord", Json{"s1", "의견"}).value(), Json(nullptr));
    EXPECT_EQ(ops.invoke("SaveOpinionHistory", Json{"s1", "이전"}).value(), Json(nullptr));

    const Json records = ops.invoke("GetOpinionRecords", Json::array()).value();
    ASSERT_TRUE(records.is_array());
    ASSERT_EQ(records.size(), 1u);
    // The four are id, student_id, content and created_at, each checked below.
    EXPECT_EQ(records[0].size(), 4u);
    EXPECT_EQ(records[0].at("student_id"), "s1");
    EXPECT_EQ(records[0].at("content"), "의견");
    EXPECT_TRUE(records[0].at("id").is_string());
    EXPECT_TRUE(records[0].at("created_at").is_string());

    const Json histories = ops.invoke("GetOpinionHistories", Json{"s1"}).value();
    ASSERT_EQ(histories.size(), 1u);
    EXPECT_EQ(histories[0].at("content"), "이전");
    EXPECT_EQ(ops.invoke("DeleteOpinionHistory", Json{histories[0].at("id")}).value(), Json(nullptr));
    // With the only entry deleted, the answer is an empty array and not null, so callers can loop
    // over it without a check.
    EXPECT_EQ(ops.invoke("GetOpinionHistories", Json{"s1"}).value(), Json::array());

    // The number 3 is refused, not turned into text, and the message counts arguments from 1.
    const auto wrong = ops.invoke("SaveOpinionRecord", Json{"s1", 3});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message, "argument 2 of SaveOpinionRecord must be a string");
}

}  // namespace
}  // namespace mv
