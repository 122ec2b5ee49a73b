// The roster backup file (".mvt"): the whole roster in one JSON envelope whose roster member is sealed
// with this computer's field key, so it opens only where it was made.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "accounts/personal_cloud.hpp"
#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

inline constexpr const char* kStudentBackupMagic = "MAROVINTA_STUDENTS_V1";

// The envelope's text for `roster` (a JSON list of students): members in order, indent 2.
Result<std::string> buildStudentBackupEnvelope(const nlohmann::json& roster);

// The roster list inside an envelope's text, or the teacher's error (not a backup, another key,
// damaged, not a list).
Result<nlohmann::json> readStudentBackupEnvelope(std::string_view envelope);

// Writes the whole roster to the file the teacher chooses (mode 0600).
PersonalSimpleResult ExportStudentsToFile(App& app);
// Replaces the roster with the file the teacher chooses, as a whole or not at all.
PersonalSimpleResult ImportStudentsFromFile(App& app);

// Replaces every row of the roster with `list` in one transaction; on any failure the roster stays.
Status restoreLocalStudents(App& app, const nlohmann::json& list);

void registerStudentBackupFileOps(OpRegistry& ops, App& app);

}  // namespace mv
