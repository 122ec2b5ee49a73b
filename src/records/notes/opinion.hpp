// Behaviour opinions: each student's one current text for NEIS ("행동특성 및 종합의견") and a history of
// earlier texts the teacher may restore. Contents are stored through the field cipher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// One row of either table, as the interface sees it: content decrypted, `created_at` as RFC 3339.
struct OpinionRecord {
    std::string id;
    std::string student_id;
    std::string content;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(OpinionRecord, id, student_id, content, created_at)

// Stores `content` as the student's current opinion: the first save makes the row, later ones replace
// its text and time but keep its id. Nothing is trimmed or checked.
Status SaveOpinionRecord(App& app, std::string_view studentId, std::string_view content);

// Every current opinion, in no defined order; empty without the store.
std::vector<OpinionRecord> GetOpinionRecords(App& app);

// Adds one history entry (never merged, never capped).
Status SaveOpinionHistory(App& app, std::string_view studentId, std::string_view content);

// The student's history entries, newest first; empty without the store.
std::vector<OpinionRecord> GetOpinionHistories(App& app, std::string_view studentId);

// Deletes one history entry; an unknown id succeeds.
Status DeleteOpinionHistory(App& app, std::string_view id);

}  // namespace mv
