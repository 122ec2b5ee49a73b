// The class roster (`local_students`): the offline-first list of students every record refers to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// One roster entry as the interface, the personal backup and the roster backup file exchange it;
// phones and consent code decrypted.
struct LocalStudent {
    std::string id;
    int number = 0;
    std::string name;
    int grade = 0;
    int class_num = 0;
    std::string gender;
    std::string parent_phone;
    std::string parent_phone2;
    std::string parent_consent_code;
    bool is_active = true;
};

void to_json(nlohmann::json& j, const LocalStudent& s);
// Lenient, as rows arrive from the interface and the servers: numbers may be JSON numbers (fractions cut
// off) or texts (their leading decimal integer, 0 when none), anything else is 0; members that are not
// strings are empty; `is_active` is true only for JSON true.
void from_json(const nlohmann::json& j, LocalStudent& s);

// A roster snapshot just taken.
struct BackupResult {
    std::string batch_id;
    std::int64_t count = 0;
};
void to_json(nlohmann::json& j, const BackupResult& r);

// One snapshot as the settings screen lists it; `classes` is "grade-class" pairs joined by commas.
struct LocalStudentBackupBatch {
    std::string batch_id;
    std::string reason;
    std::string backed_up_at;
    std::int64_t student_count = 0;
    std::string classes;
};
void to_json(nlohmann::json& j, const LocalStudentBackupBatch& b);

// The students of a class: grade 0 and class 0 give the whole roster (by grade, class, number), a grade
// with class 0 that grade (by class, number), otherwise the class (by number). Unreadable rows are
// skipped; an empty list without the store.
std::vector<LocalStudent> readLocalStudents(App& app, int grade, int classNum);

// GetLocalStudents: the same list as JSON text, "[]" when empty.
std::string GetLocalStudents(App& app, int grade, int classNum);

// Active students' names for masking: trimmed, at least 2 code points, as the store orders them.
std::vector<std::string> getStudentNames(App& app);

// Number of roster rows; 0 without the store.
std::int64_t CountLocalStudents(App& app);

// What a hand-entered or imported student may carry: a number from 1 to 99 and a name of at most the
// roster name column's 255 characters (code points).
inline constexpr int kMinStudentNumber = 1;
inline constexpr int kMaxStudentNumber = 99;
inline constexpr std::size_t kMaxStudentNameLength = 255;

// Adds a student from its `LocalStudent` JSON. `number`, `grade` and `class_num` must be JSON numbers; a
// missing id becomes "local_" + milliseconds and a missing consent code 6 random digits. A number outside
// 1 to 99, a name that is too long or a number another student of the class has is refused. Audited, and
// in school mode queued for the school server.
Status InsertLocalStudent(App& app, std::string_view studentJson);

// Changes number, name, gender, phones and consent code of the student with the JSON's id (grade, class
// and the active flag never change here), under the same number and name rules as the add. Audited; queued unless the student was made on this computer.
Status UpdateLocalStudent(App& app, std::string_view studentJson);

// Removes the students with their attendance, counselling notes, opinions and evaluations in one
// transaction. Audited; the server's students among them are queued as one batch call.
Status DeleteLocalStudentBatch(App& app, const std::vector<std::string>& ids);

// Removes every student of a class with the same records; queued as one call for the class.
Status ClearLocalClass(App& app, int grade, int classNum);

// Replaces the server's students of a class with the server's list (a snapshot is taken first). Refused
// while roster changes wait in the offline queue. Local students of the class stay unless a server
// student with the same grade, class and number arrives.
Status SyncLocalStudentsConfig(App& app, int grade, int classNum, std::string_view serverListJson);

// Inserts or updates every student of the server's list (the consent code stays). Does nothing while
// roster changes wait in the offline queue.
Status MergeLocalStudentsConfig(App& app, int grade, int classNum, std::string_view serverListJson);

// Snapshot of one class; the batch id, or "" when the class had no student.
Result<std::string> backupLocalClass(App& app, int grade, int classNum, std::string_view reason);
// Snapshot of the whole roster ("manual" when no reason is given).
Result<BackupResult> BackupAllLocalStudents(App& app, std::string_view reason);
// Newest first; an empty list on any failure.
std::vector<LocalStudentBackupBatch> GetLocalStudentBackupBatches(App& app);
// Puts the batch's students back, skipping every id that exists; the number put back.
Result<std::int64_t> RestoreLocalStudentsBackup(App& app, std::string_view batchId);
Status DeleteLocalStudentsBackup(App& app, std::string_view batchId);

// 6 decimal digits from the cryptographic random source, each digit equally likely.
Result<std::string> makeParentConsentCode();

// "local_" + milliseconds, never the same twice in one process.
std::string newLocalStudentId();

// Waits until the store replica refreshes that the server replace and merge started have finished.
void waitForRosterReplicaRefreshes();

}  // namespace mv
