/*
 * Passes the store's clear, delete and database requests on to the knowledge engine; a delete that
 * fails is logged and the caller is not told.
 */
#include "core/store/knowledge_hooks.hpp"

#include "core/startup/app.hpp"
#include "knowledge/local_rag.hpp"
#include "util/log.hpp"

namespace mv {

void clearKnowledgeIndex(App& app) { knowledge::clearAllRAG(app); }

void deleteKnowledgeDocumentIndex(App& app, std::string_view docId) {
    if (auto removed = knowledge::DeleteDocumentIndex(app, docId); !removed)
        logLine("[RAG] index removal of {} failed: {}", docId, removed.error().message);
}

std::shared_ptr<Database> knowledgeIndexDatabase(App& app) {
    const auto rag = app.knowledgeIndex();
    // The caller shares ownership, so the database stays alive while it is held.
    return rag ? rag->db : nullptr;
}

void requeueUnfinishedWikiSyntheses(App&) {
    logLine("[RAG] wiki synthesis re-queue skipped: the synthesiser is not built yet");
}

}  // namespace mv
