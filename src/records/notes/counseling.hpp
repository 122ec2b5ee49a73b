// Counselling and observation notes, one dated note per row for one student; the life-record notes for
// the behaviour description are the same rows with a marked type. Contents go through the field cipher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// One note as the interface sees it: content decrypted, `created_at` as RFC 3339.
struct CounselingRecord {
    std::string id;
    std::string student_id;
    std::string date;
    std::string type;
    std::string content;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CounselingRecord, id, student_id, date, type, content, created_at)

// The student's notes by `date` descending (as text), then newest insertion first; empty without the
// store.
std::vector<CounselingRecord> GetCounselingRecords(App& app, std::string_view studentId);

// Adds a note with a new id; nothing is trimmed or checked.
Status SaveCounselingRecord(App& app, std::string_view studentId, std::string_view date, std::string_view type,
                            std::string_view content);

// Replaces date, type and content of one note; its student and creation time stay. An unknown id succeeds.
Status UpdateCounselingRecord(App& app, std::string_view id, std::string_view date, std::string_view type,
                              std::string_view content);

// An unknown id succeeds.
Status DeleteCounselingRecord(App& app, std::string_view id);

}  // namespace mv
