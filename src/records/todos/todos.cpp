/*
 * Keeps the to-do list in the table local_todos. Title, description and checklist are encrypted
 * before they are written and decrypted when read, while id, scope, priority, state and dates are
 * stored as they are. Each function asks the App for the store first: the writing ones fail when
 * it is not open, GetTodos gives an empty list. Changes that take more than one statement run
 * inside withTransaction.
 */
#include "records/todos/todos.hpp"

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"
#include "util/uuid.hpp"

namespace mv {

void to_json(nlohmann::json& j, const TodoItem& item) {
    j = {{"id", item.id},
         {"title", item.title},
         {"description", item.description},
         {"scope", item.scope},
         {"priority", item.priority},
         {"is_completed", item.is_completed},
         {"created_at", item.created_at},
         {"checklist", item.checklist}};
    if (!item.due_date.empty()) j["due_date"] = item.due_date;
}

namespace {

bool keepStatus(std::string_view status, bool done) {
    if (status == "all") return true;
    if (status == "completed") return done;
    if (status == "active") return !done;
    return false;
}

}  // namespace

// A query that cannot be prepared also gives an empty list, so the caller cannot tell that case
// from having no to-dos. Both filters are applied here to the rows, not in the SQL.
std::vector<TodoItem> GetTodos(App& app, std::string_view scope, std::string_view status) {
    std::vector<TodoItem> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    // The lambda below reads the columns by number, so a change to this list must be carried over
    // there.
    auto statement = db->prepare("SELECT id, title, description, scope, priority, is_completed, due_date, "
                                 MV_RFC3339("created_at") ", checklist FROM local_todos ORDER BY created_at DESC");
    if (!statement) return out;
    records::eachRow(*statement, [&](Statement& row) {
        // A row without id, title, description or scope is skipped; the other columns fall back to
        // a default when NULL.
        for (int column : {0, 1, 2, 3})
            if (row.isNull(column)) return;
        // Only a stored 1 counts as finished; NULL and other numbers mean unfinished.
        // ToggleTodoItem reads the column the same way.
        const bool done = !row.isNull(5) && row.int64(5) == 1;
        // Both filters use plain columns and come before the decryption, so rows that are not
        // wanted cost no cipher work.
        if (!keepStatus(status, done)) return;
        std::string rowScope = row.text(3);
        if (scope != "all" && scope != rowScope) return;
        out.push_back({
            .id = row.text(0),
            .title = securecrypto::Decrypt(row.text(1)),
            .description = securecrypto::Decrypt(row.text(2)),
            .scope = std::move(rowScope),
            .priority = row.isNull(4) ? 0 : row.int64(4),
            .is_completed = done,
            .due_date = row.isNull(6) ? std::string() : row.text(6),
            .created_at = row.isNull(7) ? std::string() : row.text(7),
            .checklist = row.isNull(8) ? std::string() : securecrypto::Decrypt(row.text(8)),
        });
    });
    return out;
}

Status SaveTodoItem(App& app, std::string_view title, std::string_view description, std::string_view scope,
                    std::int64_t priority) {
    return SaveTodoItemWithChecklist(app, title, description, scope, "[]", priority);
}

Status SaveTodoItemWithChecklist(App& app, std::string_view title, std::string_view description,
                                 std::string_view scope, std::string_view checklistJson, std::int64_t priority) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    // All three texts are encrypted before the insert, so a failing encryption returns without
    // having written a row.
    const std::string sealedTitle = MV_TRY(securecrypto::Encrypt(title));
    const std::string sealedDescription = MV_TRY(securecrypto::Encrypt(description));
    const std::string sealedChecklist = MV_TRY(securecrypto::Encrypt(checklistJson));
    // created_at and due_date are not named, so they take whatever the table defines as their
    // default, or NULL.
    MV_TRY_STATUS(db->run("INSERT INTO local_todos (id, title, description, scope, priority, is_completed, checklist) "
                          "VALUES (?, ?, ?, ?, ?, 0, ?)",
                          newUuidV4(), sealedTitle, sealedDescription, scope, priority, sealedChecklist));
    return {};
}

Status UpdateTodoChecklist(App& app, std::string_view id, std::string_view checklistJson) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(checklistJson));
    MV_TRY_STATUS(db->run("UPDATE local_todos SET checklist = ? WHERE id = ?", sealed, id));
    return {};
}

Status ToggleTodoItem(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    // Reading and writing in one transaction, so two quick toggles cannot both read the same state.
    return db->withTransaction([&](Connection& connection) -> Status {
        Statement read = MV_TRY(connection.prepare("SELECT is_completed FROM local_todos WHERE id = ?", id));
        // A step without a row means the id is unknown; the error returned here leaves the table
        // as it was.
        if (!MV_TRY(read.step())) return fail("sql: no rows in result set");
        const bool done = !read.isNull(0) && read.int64(0) == 1;
        // The new value comes from the interpreted state, not from arithmetic on the column: 1
        // becomes 0, while 0 and NULL both become 1.
        MV_TRY_STATUS(connection.run("UPDATE local_todos SET is_completed = ? WHERE id = ?", done ? 0 : 1, id));
        return {};
    });
}

Status DeleteTodoItem(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_todos WHERE id = ?", id));
    return {};
}

Status DeleteTodoItems(App& app, const std::vector<std::string>& ids) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    // Comes after the store check, so even an empty list fails while the store is closed; with an
    // open store no transaction is started for nothing.
    if (ids.empty()) return {};
    return db->withTransaction([&](Connection& connection) -> Status {
        Statement remove = MV_TRY(connection.prepare("DELETE FROM local_todos WHERE id = ?"));
        for (const auto& id : ids) {
            // The statement is prepared once and used for each id. SQLite refuses to bind to a
            // statement that has been stepped and not reset, so the reset must come before the
            // bind; on the first round it changes nothing.
            MV_TRY_STATUS(remove.reset());
            MV_TRY_STATUS(remove.bind(1, id));
            MV_TRY_STATUS(remove.run());
        }
        return {};
    });
}

}  // namespace mv
