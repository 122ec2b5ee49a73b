/*
 * Keeps the offices of a student and writes them as one line. Scope and dates are normalised both
 * on saving and on formatting, so a row with an unexpected scope still prints as one of the three
 * known ones. The NEIS text takes the roles in the order of the listing, latest start first. A
 * closed store gives an empty text there, but a failure when saving or deleting.
 */
#include "records/lists/student_roles.hpp"

#include "core/startup/app.hpp"
#include "records/neis/neis_date.hpp"
#include "records/record_store.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mv {

std::string normalizeRoleScope(std::string_view scope) {
    const std::string_view trimmed = text::trimSpace(scope);
    // The match is exact after trimming, so "전교" with blanks around it is accepted, while "전교 임원"
    // falls through to "학급".
    if (trimmed == "전교" || trimmed == "학년" || trimmed == "학급") return std::string(trimmed);
    return "학급";
}

std::vector<StudentRole> GetStudentRoles(App& app, std::string_view studentId) {
    std::vector<StudentRole> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    // With DESC, SQLite places "" and then NULL start dates after all dated ones, so undated roles
    // end the list. Dates are compared as text.
    auto statement = db->prepare("SELECT id, student_id, role_name, scope, COALESCE(start_date, ''), "
                                 "COALESCE(end_date, ''), COALESCE(" MV_RFC3339("created_at") ", '') "
                                 "FROM local_student_roles WHERE student_id = ? "
                                 "ORDER BY start_date DESC, created_at DESC, rowid DESC",
                                 studentId);
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // Columns 0 to 3, from id to scope, have no COALESCE default and must be present; a NULL
        // scope drops the row rather than becoming "학급".
        for (int column = 0; column < 4; ++column)
            if (row.isNull(column)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6)});
    });
    return out;
}

Result<std::string> SaveStudentRole(App& app, std::string_view studentId, std::string_view roleName,
                                    std::string_view scope, std::string_view startDate, std::string_view endDate) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    const std::string_view name = text::trimSpace(roleName);
    if (name.empty()) return fail("role_name is required");
    std::string id = newUuidV4();
    // The dates are stored independently: neither is required, and their order is not compared.
    MV_TRY_STATUS(db->run("INSERT INTO local_student_roles (id, student_id, role_name, scope, start_date, end_date) "
                          "VALUES (?, ?, ?, ?, ?, ?)",
                          id, studentId, name, normalizeRoleScope(scope), normalizeNeisDate(startDate),
                          normalizeNeisDate(endDate)));
    return id;
}

Status DeleteStudentRole(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_student_roles WHERE id = ?", id));
    return {};
}

std::string formatStudentRole(const StudentRole& role) {
    const std::string_view name = text::trimSpace(role.role_name);
    if (name.empty()) return {};
    std::string line = normalizeRoleScope(role.scope);
    (line += ' ') += name;
    const std::string start = normalizeNeisDate(role.start_date);
    const std::string end = normalizeNeisDate(role.end_date);
    // A term needs both ends, so a role with a start but no end prints without dates. "학급", "회장",
    // "2026.03.01." and "2026.08.18." give "학급 회장(2026.03.01.-2026.08.18.)"; without the end date,
    // "학급 회장".
    if (!start.empty() && !end.empty()) line += '(' + start + '-' + end + ')';
    return line;
}

std::string formatStudentRoles(std::span<const StudentRole> roles) {
    std::string out;
    for (const auto& role : roles) {
        const std::string line = formatStudentRole(role);
        // A nameless role yields no text at all, not even its scope, and is passed over before a
        // separator is added.
        if (line.empty()) continue;
        if (!out.empty()) out += ", ";
        out += line;
    }
    return out;
}

std::string FormatStudentRolesForNeis(App& app, std::string_view studentId) {
    return formatStudentRoles(GetStudentRoles(app, studentId));
}

}  // namespace mv
