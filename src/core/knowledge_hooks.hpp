// The main store's calls into the knowledge index (knowledge_rag.db), gathered in one place so the store
// does not depend on the knowledge engine's headers.
#pragma once

#include <string_view>

namespace mv {

class App;

// Empties the knowledge index (chunks, full-text rows, embeddings, wiki pages) when local data is wiped.
void clearKnowledgeIndex(App& app);

// Removes one document from the knowledge index (a retired built-in document deleted from the store).
void deleteKnowledgeDocumentIndex(App& app, std::string_view docId);

// Puts unfinished wiki syntheses back on the synthesis queue after the store opens; the knowledge
// engine runs that work on its own threads.
void requeueUnfinishedWikiSyntheses(App& app);

}  // namespace mv
