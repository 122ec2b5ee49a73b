// Roster rows as the two whole-roster backups bring them (the ".mvt" file and the personal cloud copy):
// read leniently from JSON and written with one INSERT OR REPLACE per row inside the caller's transaction.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class Connection;

struct RosterRow {
    std::string id;  // empty when the entry brought none
    int grade = 0;
    int class_num = 0;
    int number = 0;
    std::string name;
    std::string gender;
    std::string parent_phone;
    std::string parent_phone2;
    std::string parent_consent_code;
    std::int64_t is_active = 1;
};

// Numbers only from JSON numbers (cut toward zero; anything else 0), texts only from JSON strings,
// `is_active` 1 when absent, 0 or 1 from a boolean, a number's integer value, else 0.
RosterRow rosterRowFromJson(const nlohmann::json& entry);

// "local_" + nanoseconds since 1970 + "_" + `position`: unique within one pass over a list.
std::string mintBackupRowId(std::size_t position);

// INSERT OR REPLACE of the row (`id` must be set); phones and consent code trimmed and sealed.
Status writeRosterRow(Connection& c, const RosterRow& row);

}  // namespace mv
