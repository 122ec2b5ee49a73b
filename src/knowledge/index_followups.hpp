// The work that indexing a document hands on to other parts of the knowledge base: the wiki synthesis of
// the document and the to-do extraction from a document the teacher added on this computer.
#pragma once

#include <string_view>

namespace mv {

class App;

namespace knowledge {

// Puts the document on the wiki synthesis queue, when the synthesiser runs.
void enqueueWikiSynthesis(App& app, std::string_view docID);

// Starts, in the background, the extraction of to-dos from a document added on this computer.
void startTodoExtraction(App& app, std::string_view title, std::string_view content);

}  // namespace knowledge

}  // namespace mv
