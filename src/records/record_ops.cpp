/*
 * Binds operation names to the record functions. `registerRecordOps` is the entry point: it adds
 * some ops itself and calls the group helpers for the rest. Registration only stores handlers; the
 * record functions run later, when an op is invoked. Handlers hold the `App` by reference, so it
 * must outlive the registry's use of them. They keep no state of their own between calls, and pass
 * results and errors of the record functions on, with one attendance op reshaping its result
 * first.
 */
#include "records/record_ops.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "core/startup/app.hpp"
#include "records/attendance/attendance.hpp"
#include "records/attendance/attendance_remark.hpp"
#include "records/notes/counseling.hpp"
#include "records/curriculum/curriculum_eval.hpp"
#include "records/curriculum/curriculum.hpp"
#include "records/neis/neis_drafts.hpp"
#include "records/neis/neis_paste.hpp"
#include "records/neis/neis_paste_hotkey.hpp"
#include "records/neis/neis_import.hpp"
#include "records/notes/opinion.hpp"
#include "records/lists/record_items.hpp"
#include "records/lists/school_events.hpp"
#include "records/lists/student_activities.hpp"
#include "records/lists/student_roles.hpp"
#include "records/curriculum/subject_texts.hpp"
#include "records/classes/teacher_classes.hpp"
#include "records/textsim.hpp"
#include "records/todos/todos.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

namespace {

using Ids = std::vector<std::string>;

// Handlers capture `app`, itself a reference parameter, by reference; that refers to the caller's
// `App` object and stays valid after this function returns. String arguments are taken by value,
// so the handler owns them until its call ends, and a record function may use views of them during
// the call but must not keep one.
void registerAttendanceOps(OpRegistry& ops, App& app) {
    ops.add("SaveAttendanceRecord", [&app](std::string studentId, std::string date, std::string type,
                                           std::string remark) {
        return SaveAttendanceRecord(app, studentId, date, type, remark);
    });
    ops.add("GetMonthAttendanceRecords", [&app](std::string month) { return GetMonthAttendanceRecords(app, month); });
    ops.add("GetSchoolYearRecords", [&app](int year) { return GetSchoolYearRecords(app, year); });
    // Arguments are passed on by position. `oldIds` and `dates` have the same type, as do the
    // three trailing flags, so swapping two of them still compiles and would quietly store the
    // wrong thing. Keep both lists in step with `ReplaceAttendanceEvent`.
    ops.add("ReplaceAttendanceEvent",
            [&app](Ids oldIds, std::string studentId, Ids dates, std::string type, std::string remark, double total,
                   bool hasApp, bool hasReport, bool hasAbsReport) {
                return ReplaceAttendanceEvent(app, oldIds, studentId, dates, type, remark, total, hasApp, hasReport,
                                              hasAbsReport);
            });
    ops.add("DeleteAttendanceRecord", [&app](std::string id) { return DeleteAttendanceRecord(app, id); });
    ops.add("SaveAttendanceRemarks", [&app](Ids ids, std::string remark) { return SaveAttendanceRemarks(app, ids, remark); });
    ops.add("SaveAttendanceDays", [&app](Ids ids, double total) { return SaveAttendanceDays(app, ids, total); });
    ops.add("SaveAttendanceType", [&app](Ids ids, std::string type) { return SaveAttendanceType(app, ids, type); });
    // Takes one document per call, named by `docType`, with a single value for the whole id list;
    // `ReplaceAttendanceEvent` takes its three flags together instead.
    ops.add("SaveAttendanceDocs", [&app](Ids ids, std::string docType, bool value) {
        return SaveAttendanceDocs(app, ids, docType, value);
    });
    ops.add("BuildAttendanceRemark",
            [&app](std::string studentId, int year) { return BuildAttendanceRemark(app, studentId, year); });
    // The interface only reports whether staging worked; a failed staging answers with its error.
    ops.add("GenerateAndStageAttendanceRemark", [&app](std::string studentId, int year) -> Result<std::string> {
        // The result carries two things: the remark text and the outcome of staging it. The
        // explicit return type on the handler is needed because the two returns below have
        // different types, which a lambda cannot deduce.
        auto staged = GenerateAndStageAttendanceRemark(app, studentId, year);
        // The outcome is checked before the text is used, so on failure the caller gets the error
        // alone and the generated remark is dropped.
        if (!staged.staged) return std::unexpected(staged.staged.error());
        // The explicit move matters: a member of a local is not moved implicitly on return, so
        // without it the text would be copied.
        return std::move(staged.remark);
    });
}

void registerClassAndTodoOps(OpRegistry& ops, App& app) {
    ops.add("InsertTeacherClass", [&app](std::string json) { return InsertTeacherClass(app, json); });
    ops.add("GetTeacherClasses", [&app] { return GetTeacherClasses(app); });
    ops.add("DeleteTeacherClass", [&app](std::string id) { return DeleteTeacherClass(app, id); });

    ops.add("GetTodos", [&app](std::string scope, std::string status) { return GetTodos(app, scope, status); });
    ops.add("SaveTodoItem", [&app](std::string title, std::string description, std::string scope,
                                   std::int64_t priority) {
        return SaveTodoItem(app, title, description, scope, priority);
    });
    // The checklist sits before the priority, so the priority is last in both save ops. It is a
    // string here and in `UpdateTodoChecklist`, passed through without being parsed.
    ops.add("SaveTodoItemWithChecklist", [&app](std::string title, std::string description, std::string scope,
                                                std::string checklist, std::int64_t priority) {
        return SaveTodoItemWithChecklist(app, title, description, scope, checklist, priority);
    });
    ops.add("UpdateTodoChecklist",
            [&app](std::string id, std::string checklist) { return UpdateTodoChecklist(app, id, checklist); });
    ops.add("ToggleTodoItem", [&app](std::string id) { return ToggleTodoItem(app, id); });
    ops.add("DeleteTodoItem", [&app](std::string id) { return DeleteTodoItem(app, id); });
    ops.add("DeleteTodoItems", [&app](Ids ids) { return DeleteTodoItems(app, ids); });
}

// Covers the per-student lists, the school events and the spreadsheet imports. School events are
// read without a student id, since `GetSchoolEvents` takes nothing but the app.
void registerRecordListOps(OpRegistry& ops, App& app) {
    ops.add("GetRecordItems",
            [&app](std::string studentId, std::string itemType) { return GetRecordItems(app, studentId, itemType); });
    // Six strings in a row, so order is all that tells them apart. The type decides what f1 to f4
    // mean: for "reading", f1 is the title and f2 the author. An item saved with a blank f1 would
    // later format to an empty line.
    ops.add("SaveRecordItem", [&app](std::string studentId, std::string itemType, std::string f1, std::string f2,
                                     std::string f3, std::string f4) {
        return SaveRecordItem(app, studentId, itemType, f1, f2, f3, f4);
    });
    ops.add("DeleteRecordItem", [&app](std::string id) { return DeleteRecordItem(app, id); });

    ops.add("GetSchoolEvents", [&app] { return GetSchoolEvents(app); });
    // `grade` is a 64-bit integer here, a plain `int` in the subject ops and a string in
    // `SaveCurriculumEvaluation`; the types follow the functions called, so do not unify them in
    // one place only.
    ops.add("SaveSchoolEvent", [&app](std::string name, std::string date, std::string category, std::int64_t grade) {
        return SaveSchoolEvent(app, name, date, category, grade);
    });
    ops.add("DeleteSchoolEvent", [&app](std::string id) { return DeleteSchoolEvent(app, id); });

    ops.add("GetStudentActivities", [&app](std::string studentId) { return GetStudentActivities(app, studentId); });
    ops.add("SaveStudentActivity", [&app](std::string studentId, std::string area, std::string date,
                                          std::string title, std::string detail, std::string source) {
        return SaveStudentActivity(app, studentId, area, date, title, detail, source);
    });
    ops.add("DeleteStudentActivity", [&app](std::string id) { return DeleteStudentActivity(app, id); });
    ops.add("FormatStudentActivitiesForNeis",
            [&app](std::string studentId) { return FormatStudentActivitiesForNeis(app, studentId); });

    ops.add("GetStudentRoles", [&app](std::string studentId) { return GetStudentRoles(app, studentId); });
    ops.add("SaveStudentRole", [&app](std::string studentId, std::string roleName, std::string scope,
                                      std::string startDate, std::string endDate) {
        return SaveStudentRole(app, studentId, roleName, scope, startDate, endDate);
    });
    ops.add("DeleteStudentRole", [&app](std::string id) { return DeleteStudentRole(app, id); });
    ops.add("FormatStudentRolesForNeis",
            [&app](std::string studentId) { return FormatStudentRolesForNeis(app, studentId); });

    // Importing takes two separate calls. A preview handler takes the workbook as a base64 string,
    // and an import handler takes rows as a string. Nothing is remembered here between them, so
    // the caller must send the rows itself.
    ops.add("PreviewVolunteerXlsx", [&app](std::string base64) { return PreviewVolunteerXlsx(app, base64); });
    ops.add("PreviewAutonomyXlsx", [&app](std::string base64) { return PreviewAutonomyXlsx(app, base64); });
    ops.add("PreviewScheduleXlsx", [&app](std::string base64) { return PreviewScheduleXlsx(app, base64); });
    ops.add("ImportVolunteerRows", [&app](std::string rows) { return ImportVolunteerRows(app, rows); });
    ops.add("ImportStudentActivities", [&app](std::string rows) { return ImportStudentActivities(app, rows); });
    ops.add("ImportSchoolEvents", [&app](std::string rows) { return ImportSchoolEvents(app, rows); });
}

void registerCounselingAndEvaluationOps(OpRegistry& ops, App& app) {
    ops.add("GetCounselingRecords", [&app](std::string studentId) { return GetCounselingRecords(app, studentId); });
    // The content arrives as plain text; `SaveCounselingRecord` encrypts it before the insert.
    ops.add("SaveCounselingRecord", [&app](std::string studentId, std::string date, std::string type,
                                           std::string content) {
        return SaveCounselingRecord(app, studentId, date, type, content);
    });
    // Has the same four string types as the save op, but the first is the note's id, not the
    // student's. Mixing them up goes unnoticed: a student id matches no note, changes nothing and
    // still reports success.
    ops.add("UpdateCounselingRecord", [&app](std::string id, std::string date, std::string type, std::string content) {
        return UpdateCounselingRecord(app, id, date, type, content);
    });
    ops.add("DeleteCounselingRecord", [&app](std::string id) { return DeleteCounselingRecord(app, id); });

    // `score` is the one number among strings and sits between `grade` and `feedback`. The list op
    // below takes no student or subject, so any filtering by them is left to its caller.
    ops.add("SaveCurriculumEvaluation",
            [&app](std::string studentId, std::string subject, std::string evaluationType, std::string period,
                   std::string grade, std::int64_t score, std::string feedback) {
                return SaveCurriculumEvaluation(app, studentId, subject, evaluationType, period, grade, score,
                                                feedback);
            });
    ops.add("GetCurriculumEvaluations", [&app] { return GetCurriculumEvaluations(app); });
    ops.add("DeleteCurriculumEvaluation", [&app](std::string id) { return DeleteCurriculumEvaluation(app, id); });
    ops.add("SavePerformancePlan", [&app](std::string subject, std::string title, std::string evalDate,
                                          std::string criteria, std::string questions) {
        return SavePerformancePlan(app, subject, title, evalDate, criteria, questions);
    });
    ops.add("GetPerformancePlans", [&app] { return GetPerformancePlans(app); });
    ops.add("DeletePerformancePlan", [&app](std::string id) { return DeletePerformancePlan(app, id); });
}

// Template and result ops share the leading arguments grade, class number and subject. The first
// two are both `int`, so a swap compiles: grade 3, class 5 would be handled as grade 5, class 3.
void registerSubjectAndCurriculumOps(OpRegistry& ops, App& app) {
    ops.add("SaveSubjectTemplate", [&app](int grade, int classNum, std::string subject, std::string sentences) {
        return SaveSubjectTemplate(app, grade, classNum, subject, sentences);
    });
    ops.add("GetSubjectTemplate", [&app](int grade, int classNum, std::string subject) {
        return GetSubjectTemplate(app, grade, classNum, subject);
    });
    ops.add("SaveSubjectResults", [&app](int grade, int classNum, std::string subject, std::string results) {
        return SaveSubjectResults(app, grade, classNum, subject, results);
    });
    ops.add("GetSubjectResults", [&app](int grade, int classNum, std::string subject) {
        return GetSubjectResults(app, grade, classNum, subject);
    });
    ops.add("GetAllSubjectResults", [&app](int grade, int classNum) { return GetAllSubjectResults(app, grade, classNum); });

    ops.add("GetCurriculumStandards", [&app](std::string subject, std::string gradeBand) {
        return GetCurriculumStandards(app, subject, gradeBand);
    });
    // Needs a version id along with the code, whereas `GetCurriculumStandards` above is given no
    // version.
    ops.add("GetAchievementLevels", [&app](std::string code, std::string versionId) {
        return GetAchievementLevels(app, code, versionId);
    });
    ops.add("GetCurriculumVersions", [&app] { return GetCurriculumVersions(app); });
    ops.add("SyncCurriculumStandardsFromServer", [&app] { return SyncCurriculumStandardsFromServer(app); });
    ops.add("SyncCurriculumLevelsFromServer", [&app] { return SyncCurriculumLevelsFromServer(app); });
}

}  // namespace

void registerRecordOps(OpRegistry& ops, App& app) {
    // Replaces the student's current text without archiving it. To keep the old text, the caller
    // has to invoke `SaveOpinionHistory` with it as a separate op; the two writes share no
    // transaction.
    ops.add("SaveOpinionRecord",
            [&app](std::string studentId, std::string content) { return SaveOpinionRecord(app, studentId, content); });
    // Returns the opinions of all students in one call, while the history op below works for one
    // student at a time.
    ops.add("GetOpinionRecords", [&app] { return GetOpinionRecords(app); });
    ops.add("SaveOpinionHistory",
            [&app](std::string studentId, std::string content) { return SaveOpinionHistory(app, studentId, content); });
    ops.add("GetOpinionHistories", [&app](std::string studentId) { return GetOpinionHistories(app, studentId); });
    ops.add("DeleteOpinionHistory", [&app](std::string id) { return DeleteOpinionHistory(app, id); });

    ops.add("SaveNeisDraft", [&app](std::string studentId, std::string recordType, std::string area,
                                    std::string content) {
        return SaveNeisDraft(app, studentId, recordType, area, content);
    });
    // Passes student, record type and area in the same order as the save above; reversing the last
    // two in one handler would compile, yet ask for a different draft.
    ops.add("GetNeisDraft", [&app](std::string studentId, std::string recordType, std::string area) {
        return GetNeisDraft(app, studentId, recordType, area);
    });

    // The one handler without an `app` capture: it works from the draft and the peers' JSON in its
    // arguments alone.
    ops.add("ComputeRecordSimilarity", [](std::string draft, std::string peersJson) {
        return ComputeRecordSimilarity(draft, peersJson);
    });

    // No name is added twice across the groups and the direct calls; keep it that way, as the name
    // is what tells ops apart.
    registerAttendanceOps(ops, app);
    registerClassAndTodoOps(ops, app);

    // `processNeisHotkey()` is evaluated when the op runs, not at registration, so the shared
    // instance is built on first use.
    ops.add("StartNeisPasteSession", [&app](std::string recordType, std::string area) {
        return StartNeisPasteSession(app, processNeisHotkey(), recordType, area);
    });
    // Must use the same process-wide instance as the start op, or the stop would reach a hotkey
    // object that has no watcher. The braces discard any result, so this handler returns nothing.
    ops.add("StopNeisPasteSession", [&app] { StopNeisPasteSession(app, processNeisHotkey()); });
    ops.add("NeisPasteSessionStatus", [&app] { return NeisPasteSessionStatus(app); });
    registerRecordListOps(ops, app);
    registerCounselingAndEvaluationOps(ops, app);
    registerSubjectAndCurriculumOps(ops, app);
}

}  // namespace mv
