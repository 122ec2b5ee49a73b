/*
 * Keeps two JSON texts per grade, class and subject in the main store, with a table for each kind.
 * Saving derives a row id from the three keys and upserts on it, so that id is what ties a later
 * save to the row of an earlier one. Reading reports no error: a closed store, a failed query or a
 * missing row all end in an empty JSON list or object, while saving returns a failed status. The
 * stored texts are not parsed here in either direction.
 */
#include "records/curriculum/subject_texts.hpp"

#include <spdlog/fmt/fmt.h>

#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "util/sqlite.hpp"

namespace mv {

namespace {

// Grade 2, class 3 and subject "국어" give "subj_2_3_국어". Saving finds an existing row by this text
// alone, so a changed format would miss the rows already stored.
std::string templateId(int grade, int classNum, std::string_view subject) {
    return fmt::format("subj_{}_{}_{}", grade, classNum, subject);
}

std::string resultsId(int grade, int classNum, std::string_view subject) {
    return fmt::format("subj_res_{}_{}_{}", grade, classNum, subject);
}

// The first column of the query's row, or `fallback` when there is no row, no store or a failure.
template <class... A>
std::string storedOr(App& app, const char* fallback, std::string_view sql, const A&... args) {
    Database* db = app.store();
    if (db == nullptr) return fallback;
    auto value = db->scalar<std::string>(sql, args...);
    if (!value || !*value) return fallback;
    return std::move(**value);
}

// Inserts the class's row for the subject, or replaces only its JSON text and time when it exists.
Status saveRow(App& app, std::string_view upsert, const std::string& id, int grade, int classNum,
               std::string_view subject, std::string_view json) {
    Database* db = app.store();
    if (db == nullptr) return fail(kSubjectStoreNotOpen);
    // The values are bound by position, so both upserts must list id, grade, class, subject and
    // JSON text in this order.
    MV_TRY_STATUS(db->run(upsert, id, grade, classNum, subject, json));
    return {};
}

}  // namespace

Status SaveSubjectTemplate(App& app, int grade, int classNum, std::string_view subject,
                           std::string_view sentencesJson) {
    return saveRow(app,
                   "INSERT INTO local_subject_templates (id, grade, class_num, subject, sentences_json, updated_at) "
                   "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(id) DO UPDATE SET "
                   "sentences_json = excluded.sentences_json, updated_at = CURRENT_TIMESTAMP",
                   templateId(grade, classNum, subject), grade, classNum, subject, sentencesJson);
}

std::string GetSubjectTemplate(App& app, int grade, int classNum, std::string_view subject) {
    // Searches by the three columns, whereas the results are looked up by their derived id.
    return storedOr(app, "[]",
                    "SELECT sentences_json FROM local_subject_templates "
                    "WHERE grade = ? AND class_num = ? AND subject = ?",
                    grade, classNum, subject);
}

Status SaveSubjectResults(App& app, int grade, int classNum, std::string_view subject,
                          std::string_view resultsJson) {
    return saveRow(app,
                   "INSERT INTO local_subject_results (id, grade, class_num, subject, results_json, updated_at) "
                   "VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP) ON CONFLICT(id) DO UPDATE SET "
                   "results_json = excluded.results_json, updated_at = CURRENT_TIMESTAMP",
                   resultsId(grade, classNum, subject), grade, classNum, subject, resultsJson);
}

std::string GetSubjectResults(App& app, int grade, int classNum, std::string_view subject) {
    return storedOr(app, "{}", "SELECT results_json FROM local_subject_results WHERE id = ?",
                    resultsId(grade, classNum, subject));
}

std::string GetAllSubjectResults(App& app, int grade, int classNum) {
    Database* db = app.store();
    if (db == nullptr) return "[]";
    // There is no ORDER BY, so callers cannot rely on the order of the subjects.
    auto statement =
        db->prepare("SELECT subject, results_json FROM local_subject_results WHERE grade = ? AND class_num = ?",
                    grade, classNum);
    if (!statement) return "[]";
    nlohmann::json list = nlohmann::json::array();
    records::eachRow(*statement, [&list](Statement& row) {
        if (row.isNull(0) || row.isNull(1)) return;
        // The stored JSON goes in as a string, so its quotes are escaped: {"7":"a"} is listed as
        // "{\"7\":\"a\"}", and the reader has to parse it a second time.
        list.push_back({{"subject", row.text(0)}, {"results_json", row.text(1)}});
    });
    // Stored texts are whatever the screen sent; invalid UTF-8 must not make the listing fail.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace mv
