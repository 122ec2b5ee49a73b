// The subject-learning screen's base sentences (the template) and generated texts (the results), one row
// per grade, class and subject. Both are JSON texts that the screen builds and reads; they are kept plain,
// exactly as given.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv {

class App;

// The error of the two saving operations while the main store is not open.
inline constexpr const char* kSubjectStoreNotOpen = "로컬 DB가 초기화되지 않았습니다";

// Keeps the class's base sentences for `subject`: a second save replaces the JSON text and the time.
Status SaveSubjectTemplate(App& app, int grade, int classNum, std::string_view subject,
                           std::string_view sentencesJson);

// The stored sentences JSON text, or "[]" when there is none (or no store).
std::string GetSubjectTemplate(App& app, int grade, int classNum, std::string_view subject);

// Keeps the class's generated texts for `subject` (student id → text, as JSON text).
Status SaveSubjectResults(App& app, int grade, int classNum, std::string_view subject,
                          std::string_view resultsJson);

// The stored results JSON text, or "{}".
std::string GetSubjectResults(App& app, int grade, int classNum, std::string_view subject);

// Every subject's results of the class as the JSON text of a list of {"subject", "results_json"}, the
// stored JSON handed on unparsed; "[]" when there is none.
std::string GetAllSubjectResults(App& app, int grade, int classNum);

}  // namespace mv
