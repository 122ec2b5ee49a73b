// The subject side of the school record kept on this computer: evaluation results of students (their
// feedback later becomes the subject's NEIS text) and the performance-assessment plans parsed from the
// teacher's plan documents.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// One evaluation; texts decrypted, `created_at` as RFC 3339.
struct EvalRecord {
    std::string id;
    std::string student_id;
    std::string subject;
    std::string evaluation_type;
    std::int64_t score = 0;
    std::string grade;
    std::string period;
    std::string feedback;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(EvalRecord, id, student_id, subject, evaluation_type, score, grade, period,
                                   feedback, created_at)

struct PerfPlan {
    std::string id;
    std::string subject;
    std::string title;
    std::string eval_date;
    std::string criteria;
    std::string questions;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(PerfPlan, id, subject, title, eval_date, criteria, questions, created_at)

// Adds one evaluation (every save adds a row). Assessment name and feedback are encrypted, the grade
// only when it is not empty; subject and period stay plain.
Status SaveCurriculumEvaluation(App& app, std::string_view studentId, std::string_view subject,
                                std::string_view evaluationType, std::string_view period, std::string_view grade,
                                std::int64_t score, std::string_view feedback);

// Every student's evaluations, newest first; empty without the store.
std::vector<EvalRecord> GetCurriculumEvaluations(App& app);

// An unknown id succeeds.
Status DeleteCurriculumEvaluation(App& app, std::string_view id);

// Adds one plan (all columns plain) and returns its id.
Result<std::string> SavePerformancePlan(App& app, std::string_view subject, std::string_view title,
                                        std::string_view evalDate, std::string_view criteria,
                                        std::string_view questions);

// Every plan, newest first; empty without the store.
std::vector<PerfPlan> GetPerformancePlans(App& app);

// An unknown id succeeds.
Status DeletePerformancePlan(App& app, std::string_view id);

}  // namespace mv
