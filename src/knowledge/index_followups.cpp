#include "knowledge/index_followups.hpp"

#include "core/startup/app.hpp"
#include "util/log.hpp"

namespace mv::knowledge {

// The synthesiser and the to-do extraction are not part of this program yet; until they are, indexing
// only notes what it would have handed on.

void enqueueWikiSynthesis(App& app, std::string_view docID) {
    if (!app.wikiSynth) {
        logLine("[RAG] wiki synthesis of {} not queued: no synthesiser", docID);
        return;
    }
    logLine("[RAG] wiki synthesis of {} requested", docID);
}

void startTodoExtraction(App&, std::string_view title, std::string_view) {
    logLine("[RAG] to-do extraction from \"{}\" not started: not available", title);
}

}  // namespace mv::knowledge
