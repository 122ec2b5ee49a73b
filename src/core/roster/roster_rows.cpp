/*
 * Turns one JSON entry of a backup into a row and writes that row to the local table. Reading
 * never rejects an entry: a missing or mistyped member becomes a default, so callers that need
 * strict input must check it first. An entry without an id leaves it empty, and the caller mints
 * one before writing. Sealing happens at write time, so rows in memory hold phones and consent
 * code in plain text.
 */
#include "core/roster/roster_rows.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

using Json = nlohmann::json;

std::int64_t wholeNumber(const Json& v) {
    if (v.is_number_integer()) return v.is_number_unsigned() ? static_cast<std::int64_t>(v.get<std::uint64_t>())
                                                             : v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = std::trunc(v.get<double>());
        // Casting a double outside the 64-bit range is undefined, so NaN, infinities and huge
        // values become 0 first. 3.9 gives 3, -3.9 gives -3 and 1e19 gives 0.
        if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return 0;
        return static_cast<std::int64_t>(d);
    }
    return 0;
}

int intMember(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    if (it == entry.end()) return 0;
    // Out-of-range values become 0 instead of being cut to their low bits: 5000000000 gives 0, not
    // 705032704.
    const std::int64_t value = wholeNumber(*it);
    return value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max()
               ? static_cast<int>(value)
               : 0;
}

std::string textMember(const Json& entry, const char* key) {
    const auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

RosterRow rosterRowFromJson(const Json& entry) {
    RosterRow row;
    if (!entry.is_object()) return row;
    row.id = textMember(entry, "id");
    row.grade = intMember(entry, "grade");
    row.class_num = intMember(entry, "class_num");
    row.number = intMember(entry, "number");
    row.name = textMember(entry, "name");
    row.gender = textMember(entry, "gender");
    row.parent_phone = textMember(entry, "parent_phone");
    row.parent_phone2 = textMember(entry, "parent_phone2");
    row.parent_consent_code = textMember(entry, "parent_consent_code");
    // Absent and null differ: no member means active, while null or a text means inactive. A
    // number is kept as it is, so 2 stays 2.
    const auto active = entry.find("is_active");
    if (active == entry.end()) row.is_active = 1;
    else if (active->is_boolean()) row.is_active = active->get<bool>() ? 1 : 0;
    else if (active->is_number()) row.is_active = wholeNumber(*active);
    else row.is_active = 0;
    return row;
}

// The clock can read the same for several rows of a fast loop; the position keeps their ids apart.
std::string mintBackupRowId(std::size_t position) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    return "local_" + std::to_string(nanos) + "_" + std::to_string(position);
}

Status writeRosterRow(Connection& c, const RosterRow& row) {
    // All three fields are sealed before the statement runs, so a failed encryption returns with
    // nothing written for this row.
    const std::string phone = MV_TRY(securecrypto::Encrypt(text::trimSpace(row.parent_phone)));
    const std::string phone2 = MV_TRY(securecrypto::Encrypt(text::trimSpace(row.parent_phone2)));
    const std::string consent = MV_TRY(securecrypto::Encrypt(text::trimSpace(row.parent_consent_code)));
    MV_TRY_STATUS(c.run("INSERT OR REPLACE INTO local_students (id, grade, class_num, student_number, name, "
                        "gender, parent_phone, parent_phone2, parent_consent_code, is_active) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        row.id, row.grade, row.class_num, row.number, row.name, row.gender, phone, phone2,
                        consent, row.is_active));
    return {};
}

}  // namespace mv
