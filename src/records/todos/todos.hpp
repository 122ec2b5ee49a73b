// The teacher's to-do list: titles, descriptions and checklists are personal working notes and are
// stored through the field cipher; the list stays on this computer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// One to-do as the interface sees it: texts decrypted, `created_at` as RFC 3339, `checklist` the JSON
// text of its steps (not parsed).
struct TodoItem {
    std::string id;
    std::string title;
    std::string description;
    std::string scope;
    std::int64_t priority = 0;
    bool is_completed = false;
    std::string due_date;  // left out of the JSON when empty
    std::string created_at;
    std::string checklist;
};
void to_json(nlohmann::json& j, const TodoItem& item);

// One checklist step, the element of a checklist's JSON array.
struct ChecklistItem {
    std::string text;
    bool done = false;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ChecklistItem, text, done)

// Newest first. `scope` is "all" or a scope to match exactly; `status` is "all", "active" or
// "completed" (any other word keeps nothing). Empty without the store.
std::vector<TodoItem> GetTodos(App& app, std::string_view scope, std::string_view status);

// A new unfinished to-do with the checklist "[]".
Status SaveTodoItem(App& app, std::string_view title, std::string_view description, std::string_view scope,
                    std::int64_t priority);
// A new unfinished to-do; nothing is validated or trimmed.
Status SaveTodoItemWithChecklist(App& app, std::string_view title, std::string_view description,
                                 std::string_view scope, std::string_view checklistJson, std::int64_t priority);
// Replaces the checklist text; an unknown id changes nothing.
Status UpdateTodoChecklist(App& app, std::string_view id, std::string_view checklistJson);
// Finished ↔ unfinished; an unknown id fails.
Status ToggleTodoItem(App& app, std::string_view id);
Status DeleteTodoItem(App& app, std::string_view id);
// All in one transaction: the first failing delete undoes the others. Unknown ids are not failures.
Status DeleteTodoItems(App& app, const std::vector<std::string>& ids);

}  // namespace mv
