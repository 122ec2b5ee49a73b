/*
 * Stores student evaluations and performance plans, two independent tables with a save, a list and
 * a delete each. In an evaluation the type, grade and feedback pass through the cipher on the way
 * in and out, while the student id, subject, period and score stay readable to SQL; plans are
 * stored as plain text. Saving inserts a row under a fresh id each time, so saving the same values
 * twice gives two rows.
 */
#include "records/curriculum/curriculum_eval.hpp"

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"
#include "util/uuid.hpp"

namespace mv {

namespace {

std::string textOr(const Statement& row, int column) { return row.isNull(column) ? std::string() : row.text(column); }

}  // namespace

Status SaveCurriculumEvaluation(App& app, std::string_view studentId, std::string_view subject,
                                std::string_view evaluationType, std::string_view period, std::string_view grade,
                                std::int64_t score, std::string_view feedback) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    // All sealing is done before the insert, so a cipher failure ends the call with no row
    // written. An empty type or feedback is sealed like any other text.
    const std::string sealedType = MV_TRY(securecrypto::Encrypt(evaluationType));
    const std::string sealedFeedback = MV_TRY(securecrypto::Encrypt(feedback));
    // An empty grade stays empty, so "no grade" can be told apart without the key.
    std::string sealedGrade;
    if (!grade.empty()) sealedGrade = MV_TRY(securecrypto::Encrypt(grade));
    // created_at is not among the columns, so its value comes from the table's own definition.
    MV_TRY_STATUS(db->run("INSERT INTO local_curriculum (id, student_id, subject, evaluation_type, score, grade, "
                          "period, feedback) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                          newUuidV4(), studentId, subject, sealedType, score, sealedGrade, period, sealedFeedback));
    return {};
}

std::vector<EvalRecord> GetCurriculumEvaluations(App& app) {
    std::vector<EvalRecord> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    auto statement = db->prepare("SELECT id, student_id, subject, evaluation_type, score, grade, period, feedback, "
                                 MV_RFC3339("created_at") " FROM local_curriculum ORDER BY created_at DESC");
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // Rows lacking one of these are skipped. Grade, period and creation time may be NULL and
        // then read as empty text.
        for (int column : {0, 1, 2, 3, 4, 7})
            if (row.isNull(column)) return;
        // NULL and "" both mean no grade here, and neither is passed to Decrypt, since saving
        // leaves an empty grade unsealed.
        const std::string grade = textOr(row, 5);
        out.push_back({row.text(0), row.text(1), row.text(2), securecrypto::Decrypt(row.text(3)), row.int64(4),
                       grade.empty() ? grade : securecrypto::Decrypt(grade), textOr(row, 6),
                       securecrypto::Decrypt(row.text(7)), textOr(row, 8)});
    });
    return out;
}

Status DeleteCurriculumEvaluation(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_curriculum WHERE id = ?", id));
    return {};
}

Result<std::string> SavePerformancePlan(App& app, std::string_view subject, std::string_view title,
                                        std::string_view evalDate, std::string_view criteria,
                                        std::string_view questions) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    // Made before the insert so that the same text can be stored and then returned to the caller.
    std::string id = newUuidV4();
    MV_TRY_STATUS(db->run("INSERT INTO local_perf_plans (id, subject, title, eval_date, criteria, questions) "
                          "VALUES (?, ?, ?, ?, ?, ?)",
                          id, subject, title, evalDate, criteria, questions));
    return id;
}

std::vector<PerfPlan> GetPerformancePlans(App& app) {
    std::vector<PerfPlan> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    auto statement = db->prepare("SELECT id, subject, title, eval_date, criteria, questions, "
                                 MV_RFC3339("created_at") " FROM local_perf_plans ORDER BY created_at DESC");
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // A plan needs only its id, subject and title to be listed.
        if (row.isNull(0) || row.isNull(1) || row.isNull(2)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), textOr(row, 3), textOr(row, 4), textOr(row, 5),
                       textOr(row, 6)});
    });
    return out;
}

Status DeletePerformancePlan(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    // A DELETE that matches no row is no error in SQLite, so an unknown id succeeds.
    MV_TRY_STATUS(db->run("DELETE FROM local_perf_plans WHERE id = ?", id));
    return {};
}

}  // namespace mv
