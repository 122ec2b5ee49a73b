// The school's events of the year (not per student): the facts the activities panel attaches to
// students and the schedule import fills in bulk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct SchoolEvent {
    std::string id;
    std::string name;
    std::string event_date;  // NEIS form, or "" when undated
    std::string category;
    std::int64_t grade = 0;  // 0: every grade
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SchoolEvent, id, name, event_date, category, grade, created_at)

// Every event by date, then time of insertion, ascending (undated ones first); empty without the store.
std::vector<SchoolEvent> GetSchoolEvents(App& app);

// Stores an event with the name and category trimmed and the date in the NEIS form; returns its id.
// A blank name is refused ("name is required").
Result<std::string> SaveSchoolEvent(App& app, std::string_view name, std::string_view date,
                                    std::string_view category, std::int64_t grade);

// Deletes one event; an unknown id succeeds.
Status DeleteSchoolEvent(App& app, std::string_view id);

}  // namespace mv
