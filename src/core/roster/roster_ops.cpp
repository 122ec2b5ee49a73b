/*
 * Puts the roster operations into the registry by name, each as a lambda that hands its arguments
 * to the free function of the same name together with the App. The lambdas hold the App by
 * reference, so it must outlive every call made through the registry. What a function returns is
 * returned as it is, so error handling stays with that function.
 */
#include "core/roster/roster_ops.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "core/startup/app.hpp"
#include "core/roster/roster.hpp"
#include "core/roster/student_backup_file.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

void registerRosterOps(OpRegistry& ops, App& app) {
    ops.add("GetLocalStudents",
            [&app](int grade, int classNum) { return GetLocalStudents(app, grade, classNum); });
    ops.add("CountLocalStudents", [&app] { return CountLocalStudents(app); });
    ops.add("InsertLocalStudent", [&app](std::string student) { return InsertLocalStudent(app, student); });
    // The student travels as one string and is handed on without being parsed here, so malformed
    // input is for the called function to handle.
    ops.add("UpdateLocalStudent", [&app](std::string student) { return UpdateLocalStudent(app, student); });
    ops.add("DeleteLocalStudentBatch",
            [&app](std::vector<std::string> ids) { return DeleteLocalStudentBatch(app, ids); });
    ops.add("ClearLocalClass",
            [&app](int grade, int classNum) { return ClearLocalClass(app, grade, classNum); });
    ops.add("SyncLocalStudentsConfig", [&app](int grade, int classNum, std::string list) {
        return SyncLocalStudentsConfig(app, grade, classNum, list);
    });
    ops.add("MergeLocalStudentsConfig", [&app](int grade, int classNum, std::string list) {
        return MergeLocalStudentsConfig(app, grade, classNum, list);
    });
    ops.add("BackupAllLocalStudents",
            [&app](std::string reason) { return BackupAllLocalStudents(app, reason); });
    ops.add("GetLocalStudentBackupBatches", [&app] { return GetLocalStudentBackupBatches(app); });
    ops.add("RestoreLocalStudentsBackup",
            [&app](std::string batchId) { return RestoreLocalStudentsBackup(app, batchId); });
    ops.add("DeleteLocalStudentsBackup",
            [&app](std::string batchId) { return DeleteLocalStudentsBackup(app, batchId); });
    // The file export and import come from their own registration function, so this one call
    // covers them too.
    registerStudentBackupFileOps(ops, app);
}

}  // namespace mv
