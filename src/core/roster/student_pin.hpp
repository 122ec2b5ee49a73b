// The roster screen's two calls about a student's sign-in PIN on the sync service: reset it (the student
// chooses a new one) and remove the student's device registration.
#pragma once

#include <string_view>

#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

Status ResetStudentPin(App& app, int grade, int classNum, int number, std::string_view name);
Status DeleteStudentPin(App& app, int grade, int classNum, int number, std::string_view name);

void registerStudentPinOps(OpRegistry& ops, App& app);

}  // namespace mv
