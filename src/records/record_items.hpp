// Record items (awards, certificates, reading, volunteer work): list entries of the school record kept
// per student in four generic fields, and the one NEIS line each entry becomes.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mv {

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

}  // namespace mv
