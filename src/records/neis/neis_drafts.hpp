// The NEIS drafts buffer: adopted texts that have no store of their own, one per student, record type
// and area, staged (through the field cipher) until the bridge or the paste session hands them to NEIS.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/neis/neis_record.hpp"
#include "records/record_store.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// Stages `content`; saving again for the same student, type and area replaces the text and keeps the
// row's id. The area is stored as given ("" and " " are different areas).
Status SaveNeisDraft(App& app, std::string_view studentId, std::string_view recordType, std::string_view area,
                     std::string_view content);

// The staged text of exactly that student, type and area, decrypted; "" when there is none or the
// store is not open.
std::string GetNeisDraft(App& app, std::string_view studentId, std::string_view recordType, std::string_view area);

// The drafts of one record type for the bridge: active students only, of that area when `area` is not
// empty (all areas otherwise), by student number. Empty without the store or on a failing query.
std::vector<NeisAutoInputRecord> neisDraftsForBridge(App& app, std::string_view recordType, std::string_view area);

// The drafts of exactly that record type and area with their students' ids, active students only, by
// student number; drafts whose text is blank are left out. Empty without the store or on a failing query.
std::vector<records::StudentNeisRecord> adoptedNeisDrafts(App& app, std::string_view recordType,
                                                         std::string_view area);

}  // namespace mv
