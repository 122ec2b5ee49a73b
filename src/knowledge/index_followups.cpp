#include "knowledge/index_followups.hpp"

#include "core/startup/app.hpp"
#include "knowledge/todo_extraction.hpp"
#include "util/log.hpp"

namespace mv::knowledge {

// The synthesiser is not part of this program yet; until it is, indexing only notes what it would have
// handed on.

void enqueueWikiSynthesis(App& app, std::string_view docID) {
    if (!app.wikiSynth) {
        logLine("[RAG] wiki synthesis of {} not queued: no synthesiser", docID);
        return;
    }
    logLine("[RAG] wiki synthesis of {} requested", docID);
}

void startTodoExtraction(App& app, std::string_view title, std::string_view content) {
    // The model call may take minutes; indexing answers at once and the to-dos arrive as events. The
    // extraction logs its own failures, which have no caller to go to here.
    app.backgroundJobs.start([&app, title = std::string(title), content = std::string(content)] {
        (void)ExtractTodoAndNotifyFromDoc(app, title, content);
    });
}

}  // namespace mv::knowledge
