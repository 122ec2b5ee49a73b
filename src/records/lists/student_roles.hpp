// The offices a student held (class president, club head, …) with their scope and term, and the short
// text NEIS expects from them: "전교 학생자치회 부회장(2026.03.01.-2026.08.18.)".
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct StudentRole {
    std::string id;
    std::string student_id;
    std::string role_name;
    std::string scope;  // "전교", "학년" or "학급"
    std::string start_date;
    std::string end_date;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(StudentRole, id, student_id, role_name, scope, start_date, end_date, created_at)

// "전교", "학년" or "학급" when the trimmed scope is one of them, else "학급".
std::string normalizeRoleScope(std::string_view scope);

// The student's roles, newest start first (then newest inserted); empty without the store.
std::vector<StudentRole> GetStudentRoles(App& app, std::string_view studentId);

// Stores a role (name trimmed, scope normalised, dates in the NEIS form) and returns its id. A blank
// name is refused ("role_name is required"); the student id is not checked.
Result<std::string> SaveStudentRole(App& app, std::string_view studentId, std::string_view roleName,
                                    std::string_view scope, std::string_view startDate, std::string_view endDate);

// Deletes one role; an unknown id succeeds.
Status DeleteStudentRole(App& app, std::string_view id);

// "scope name", then "(start-end)" when both dates are there; "" for a blank name.
std::string formatStudentRole(const StudentRole& role);

// The roles' texts in the given order, the empty ones left out, joined with ", ".
std::string formatStudentRoles(std::span<const StudentRole> roles);

// The student's roles as NEIS text, newest start first; "" without any.
std::string FormatStudentRolesForNeis(App& app, std::string_view studentId);

}  // namespace mv
