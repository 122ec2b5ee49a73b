/*
 * Each hook writes one log line and returns without using its app argument; only the document
 * removal puts its argument, the id, into the text.
 */
#include "core/knowledge_hooks.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void clearKnowledgeIndex(App&) { logLine("[RAG] knowledge index wipe skipped: the index is not built yet"); }

void deleteKnowledgeDocumentIndex(App&, std::string_view docId) {
    logLine("[RAG] index removal of {} skipped: the index is not built yet", docId);
}

void requeueUnfinishedWikiSyntheses(App&) {
    logLine("[RAG] wiki synthesis re-queue skipped: the synthesiser is not built yet");
}

}  // namespace mv
