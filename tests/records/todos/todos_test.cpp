/*
 * Runs the to-do functions against the store that RecordsTest opens. Tests save items, read them
 * back through GetTodos and compare fields, order or error text. Two helpers carry most of the
 * setup: one saves an item and back-dates its row with raw SQL, the other reduces a listing to its
 * titles. Raw SQL and file bytes come in where the public functions would hide what is really
 * stored. The last test makes the same calls on a bare App without a store.
 */
#include "records/todos/todos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using nlohmann::json;
using test::RecordsTest;

class Todos : public RecordsTest {
protected:
    // Keeps the order GetTodos returns, so comparing against a list of titles checks sorting as
    // well as filtering.
    std::vector<std::string> titles(const std::string& scope, const std::string& status) {
        std::vector<std::string> out;
        for (const auto& item : GetTodos(app, scope, status)) out.push_back(item.title);
        return out;
    }

    // Saves a to-do created `secondsAgo` seconds ago and returns its id.
    std::string add(const std::string& title, const std::string& scope, int secondsAgo, bool done = false) {
        EXPECT_TRUE(SaveTodoItem(app, title, "", scope, 0));
        // Saving does not hand back the id, so it is taken from the head of the newest-first
        // listing. This works because rows added earlier were already moved into the past, while
        // the new one still carries the present time.
        const std::string id = GetTodos(app, "all", "all").front().id;
        // datetime('now') counts whole seconds, so items saved in one test run could share a time.
        // Shifting each by its own offset, such as "-300 seconds", gives a fixed order without
        // sleeping.
        EXPECT_TRUE(db().run("UPDATE local_todos SET created_at = datetime('now', ?), is_completed = ? WHERE id = ?",
                             "-" + std::to_string(secondsAgo) + " seconds", done ? 1 : 0, id));
        return id;
    }

    // A file that cannot be opened yields an empty string, which lets the caller append a
    // write-ahead log that may not exist.
    static std::string fileBytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(Todos, ChecklistRoundTripsThroughTheCipherAndNoPlainTextReachesTheStore) {
    const std::string checklist = R"([{"text":"가정통신문 인쇄","done":false},{"text":"회신 취합","done":true}])";
    ASSERT_TRUE(SaveTodoItemWithChecklist(app, "현장체험학습 동의서 취합", "금요일까지 교무실 제출", "school",
                                          checklist, 2));
    const auto items = GetTodos(app, "all", "all");
    ASSERT_EQ(items.size(), 1u);
    const TodoItem& item = items[0];
    EXPECT_EQ(item.id.size(), 36u);
    EXPECT_EQ(item.title, "현장체험학습 동의서 취합");
    EXPECT_EQ(item.description, "금요일까지 교무실 제출");
    EXPECT_EQ(item.scope, "school");
    EXPECT_EQ(item.priority, 2);
    EXPECT_FALSE(item.is_completed);
    EXPECT_EQ(item.checklist, checklist);
    EXPECT_TRUE(item.created_at.ends_with("Z")) << item.created_at;

    const std::string updated = R"([{"text":"가정통신문 인쇄","done":true}])";
    ASSERT_TRUE(UpdateTodoChecklist(app, item.id, updated));
    // An unknown id is a success that changes nothing; the next read confirms that the real item
    // kept its new checklist.
    ASSERT_TRUE(UpdateTodoChecklist(app, "no-such-id", "[]"));
    EXPECT_EQ(GetTodos(app, "all", "all")[0].checklist, updated);

    // A column name cannot be bound as a parameter, so it is joined into the SQL. The table holds
    // one row here, so no WHERE is needed.
    for (const char* column : {"title", "description", "checklist"}) {
        const std::string stored = db().scalar<std::string>(std::string("SELECT ") + column + " FROM local_todos")
                                       .value()
                                       .value_or("");
        EXPECT_EQ(stored.find("현장체험학습"), std::string::npos) << column;
        EXPECT_EQ(stored.find("가정통신문"), std::string::npos) << column;
        EXPECT_EQ(stored.find("교무실"), std::string::npos) << column;
    }
    // Moves the pages from the write-ahead log into the main file and cuts the log to zero length,
    // so the search below sees the rows where they finally rest.
    ASSERT_TRUE(db().run("PRAGMA wal_checkpoint(TRUNCATE)"));
    const std::string bytes = fileBytes(mainFile()) + fileBytes(mainFile().string() + "-wal");
    // Searching an empty string would find nothing and pass, so the read itself is checked first.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("현장체험학습"), std::string::npos);
    EXPECT_EQ(bytes.find("가정통신문"), std::string::npos);
}

TEST_F(Todos, FiltersByScopeAndStatusNewestFirst) {
    add("오래된 개인 일", "personal", 300);
    add("끝난 학교 일", "school", 200, true);
    add("새 학교 일", "school", 100);
    add("가장 새 개인 일", "personal", 10);
    struct Case {
        const char* scope;
        const char* status;
        std::vector<std::string> titles;
    };
    // Scope and status match exactly: "School" with a capital and the unknown status "done" give
    // empty lists rather than falling back to "all".
    const Case cases[] = {
        {"all", "active", {"가장 새 개인 일", "새 학교 일", "오래된 개인 일"}},
        {"all", "all", {"가장 새 개인 일", "새 학교 일", "끝난 학교 일", "오래된 개인 일"}},
        {"school", "all", {"새 학교 일", "끝난 학교 일"}},
        {"school", "completed", {"끝난 학교 일"}},
        {"personal", "completed", {}},
        {"all", "done", {}},
        {"School", "all", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(titles(c.scope, c.status), c.titles) << c.scope << " " << c.status;
}

TEST_F(Todos, NothingIsValidatedOrTrimmed) {
    ASSERT_TRUE(SaveTodoItem(app, "", "  ", " personal ", -3));
    // The scope was stored with its spaces, so the same spaces are needed to find it.
    const auto items = GetTodos(app, " personal ", "active");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "");
    EXPECT_EQ(items[0].description, "  ");
    EXPECT_EQ(items[0].priority, -3);
    EXPECT_EQ(items[0].checklist, "[]");
    EXPECT_FALSE(json(items[0]).contains("due_date"));
}

TEST_F(Todos, TogglingTwiceReturnsToTheFirstStateAndAnUnknownIdFails) {
    const std::string id = add("보고서 제출", "personal", 5);
    ASSERT_TRUE(ToggleTodoItem(app, id));
    EXPECT_TRUE(GetTodos(app, "all", "all")[0].is_completed);
    ASSERT_TRUE(ToggleTodoItem(app, id));
    EXPECT_FALSE(GetTodos(app, "all", "all")[0].is_completed);
    // Any stored value but 1 counts as unfinished and toggles to 1.
    ASSERT_TRUE(db().run("UPDATE local_todos SET is_completed = 7 WHERE id = ?", id));
    EXPECT_EQ(titles("all", "active"), std::vector<std::string>{"보고서 제출"});
    ASSERT_TRUE(ToggleTodoItem(app, id));
    EXPECT_EQ(titles("all", "completed"), std::vector<std::string>{"보고서 제출"});

    // Toggling differs from deleting and from updating a checklist, which both succeed on an
    // unknown id.
    const Status unknown = ToggleTodoItem(app, "no-such-id");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message, "sql: no rows in result set");
}

TEST_F(Todos, BulkDeleteRemovesTheKnownIdsAmongUnknownOnes) {
    const std::string a = add("하나", "personal", 30);
    const std::string b = add("둘", "personal", 20);
    add("셋", "school", 10);
    // The unknown id stands between two real ones: stopping there would leave "둘" in the list.
    ASSERT_TRUE(DeleteTodoItems(app, {a, "no-such-id", b}));
    EXPECT_EQ(titles("all", "all"), std::vector<std::string>{"셋"});
    ASSERT_TRUE(DeleteTodoItems(app, {}));
    ASSERT_TRUE(DeleteTodoItem(app, "no-such-id"));
    ASSERT_TRUE(DeleteTodoItem(app, GetTodos(app, "all", "all")[0].id));
    EXPECT_TRUE(GetTodos(app, "all", "all").empty());
}

TEST_F(Todos, OperationsAnswerOverTheRegistryWithTheirTypes) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    ASSERT_TRUE(ops.invoke("SaveTodoItemWithChecklist", json::array({"제목", "설명", "school", "[]", 2})));
    const auto listed = ops.invoke("GetTodos", json::array({"school", "active"}));
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["title"], "제목");
    EXPECT_EQ((*listed)[0]["priority"], 2);
    EXPECT_EQ((*listed)[0]["checklist"], "[]");
    // Text in the place of the priority number fails the call instead of being converted or stored
    // as 0.
    EXPECT_FALSE(ops.invoke("SaveTodoItem", json::array({"제목", "", "personal", "high"})));
}

// GetTodos has no way to report an error here and answers with an empty list, while writes return
// the message. Even deleting an empty list of ids fails, though it succeeds once a store is open.
TEST(TodosWithoutStore, WritesFailAndReadsAreEmpty) {
    App app;
    EXPECT_TRUE(GetTodos(app, "all", "all").empty());
    EXPECT_EQ(SaveTodoItem(app, "a", "", "personal", 0).error().message, "local db not initialized");
    EXPECT_EQ(ToggleTodoItem(app, "x").error().message, "local db not initialized");
    EXPECT_EQ(DeleteTodoItems(app, {}).error().message, "local db not initialized");
    EXPECT_EQ(UpdateTodoChecklist(app, "x", "[]").error().message, "local db not initialized");
}

}  // namespace
}  // namespace mv
