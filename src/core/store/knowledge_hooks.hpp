// The main store's calls into the knowledge index (knowledge_rag.db), gathered in one place so the store
// does not depend on the knowledge engine's headers.
#pragma once

#include <memory>
#include <string_view>

namespace mv {

class App;
class Database;

// Empties the knowledge index (chunks, full-text rows, embeddings, wiki pages) when local data is wiped.
void clearKnowledgeIndex(App& app);

// Removes one document from the knowledge index (a retired built-in document deleted from the store).
void deleteKnowledgeDocumentIndex(App& app, std::string_view docId);

// The knowledge index's own database file, or nullptr when the index is not open.
std::shared_ptr<Database> knowledgeIndexDatabase(App& app);

// Puts unfinished wiki syntheses back on the synthesis queue after the store opens; the knowledge
// engine runs that work on its own threads.
void requeueUnfinishedWikiSyntheses(App& app);

}  // namespace mv
