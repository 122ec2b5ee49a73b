// Record items (awards, certificates, reading, volunteer work): list entries of the school record kept
// per student in four generic fields, and the one NEIS line each entry becomes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// One entry; the meaning of f1…f4 depends on `item_type` ("award", "cert", "reading", "volunteer").
struct RecordItem {
    std::string id;
    std::string student_id;
    std::string item_type;
    std::string f1;
    std::string f2;
    std::string f3;
    std::string f4;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(RecordItem, id, student_id, item_type, f1, f2, f3, f4, created_at)

// The texts trimmed, the empty ones left out, the rest joined with `separator`.
std::string joinNonEmpty(std::span<const std::string_view> texts, std::string_view separator);

// The entry's NEIS line, every field trimmed first; "" when f1 is empty (the entry is left out):
//   reading    "title(author)", or the title alone without an author
//   volunteer  "what hours (where)", each part only when given
//   others     "name(f2, f3, f4)" of the non-empty fields, or the name alone
std::string formatRecordItem(const RecordItem& item);

// True for the four item types ("award", "cert", "reading", "volunteer"), compared exactly.
bool isRecordItemType(std::string_view type);

// The student's entries of one type, oldest first (`created_at` as RFC 3339); empty without the store.
std::vector<RecordItem> GetRecordItems(App& app, std::string_view studentId, std::string_view itemType);

// Stores a new entry with its four fields trimmed and returns its id. Refuses an unknown item type
// ("invalid item_type: <type>") and an f1 that is blank ("first field is required"); the student id is
// not checked.
Result<std::string> SaveRecordItem(App& app, std::string_view studentId, std::string_view itemType,
                                   std::string_view f1, std::string_view f2, std::string_view f3,
                                   std::string_view f4);

// Deletes one entry; an unknown id succeeds.
Status DeleteRecordItem(App& app, std::string_view id);

}  // namespace mv
