// To-dos out of a school document: a language model reads the document and lists what the teacher must
// report, hand in or carry out, each with a few concrete steps; every one is added to the to-do list
// with the scope "school" and announced to the interface ("todo:extracted").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace mv {

class App;

namespace knowledge {

// One to-do of the model's answer.
struct ExtractedTodo {
    std::string title;
    std::string description;
    std::vector<std::string> checklist;
};

// The prompt for a document.
std::string todoExtractionPrompt(std::string_view title, std::string_view content);

// The answer without a Markdown code fence around it.
std::string cleanMarkdownJSON(std::string_view text);

// The to-dos of an answer (fence removed); an error when it is not a JSON array of to-dos.
Result<std::vector<ExtractedTodo>> parseExtractedTodos(std::string_view answer);

// The model for the extraction: the cloud model when the cloud is reachable, else the best installed
// local model.
std::string selectBestModel(App& app);

// Extracts and saves the to-dos of one document; fails when none could be saved.
Status ExtractTodoAndNotifyFromDoc(App& app, std::string_view title, std::string_view content);

}  // namespace knowledge

}  // namespace mv
