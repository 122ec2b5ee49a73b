// The roster screen's calls about students' sign-in PINs on the sync service: reset one (the student
// chooses a new one), remove a student's device registration, and read the school's registrations.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

Status ResetStudentPin(App& app, int grade, int classNum, int number, std::string_view name);
Status DeleteStudentPin(App& app, int grade, int classNum, int number, std::string_view name);

// The school's device registrations: student key (grade_class_number_name) → registered. Read here
// rather than by the page, which the service's cross-origin rules would refuse. No token is sent; an
// empty school code gives an empty map without asking.
Result<nlohmann::json> GetStudentPinStatus(App& app, std::string_view schoolCode);

void registerStudentPinOps(OpRegistry& ops, App& app);

}  // namespace mv
