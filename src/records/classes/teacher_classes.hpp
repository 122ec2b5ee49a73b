// The classes this teacher works with (homeroom and subject classes), kept on this computer only so the
// roster and record screens can offer them as quick choices. Adding and removing one is audited.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv {

class App;

// The error of the class registry while the main store is not open.
inline constexpr const char* kTeacherClassesStoreNotOpen = "local DB uninitialized";

// Adds the class described by the JSON object `json` (`grade`, `class_num`, `role`, `school_year`,
// `label`), or, when that grade, class and school year are registered already, changes its role and
// label. Numbers are cut toward zero; a grade or class number that is not a number above 0 is refused.
Status InsertTeacherClass(App& app, std::string_view json);

// Every class as JSON text, newest school year first, then by grade and class number.
Result<std::string> GetTeacherClasses(App& app);

// Removes one class from the registry (an unknown id succeeds); students and records stay.
Status DeleteTeacherClass(App& app, std::string_view id);

}  // namespace mv
