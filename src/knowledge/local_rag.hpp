// The local knowledge index (knowledge_rag.db) and its engine: the store's schema and migration, the
// in-memory chunk cache, and indexing, removing and listing documents.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "knowledge/chunk_cache.hpp"
#include "knowledge/index_writer.hpp"
#include "util/result.hpp"

namespace mv {

class App;
class Database;

// Opens and migrates the knowledge index, makes the engine (app.rag) and fills its chunk cache. On
// failure app.rag stays empty and every knowledge operation answers as without an index.
Status initLocalRAG(App& app);

namespace knowledge {

inline constexpr const char* kSchemaVersion = "v6";
inline constexpr const char* kWikiStatusPrefix = "wiki_status_";
inline constexpr const char* kNoEngine = "RAG engine not initialized";

class LocalRAG {
public:
    LocalRAG(App& app, std::shared_ptr<Database> db);
    LocalRAG(const LocalRAG&) = delete;
    LocalRAG& operator=(const LocalRAG&) = delete;

    App& app;
    // The knowledge store, shared with the wiki synthesiser.
    const std::shared_ptr<Database> db;
    queryEmbCache embCache{200};
    // Indexing's and removal's writes.
    IndexWriter writer;

    // The current generation of the chunk cache (never null).
    std::shared_ptr<const ChunkCache> cachedChunks() const;

    // Every change to the cache goes through these. They are serialised, and each one reads the store
    // after the change it follows was committed, so a generation is never replaced by an older one.
    // Replaces the whole cache from the store; on a failing read the cache stays as it was. Vectors
    // still in the JSON form of earlier versions are stored again in the binary form (once: the first
    // load after an update converts them all, in one transaction).
    Status reloadAll();
    // Reloads one document's chunks (none left: the document leaves the cache). Only that document's
    // vectors are decoded.
    Status reloadDocument(std::string_view docID);
    // Runs `change` on the store, then empties the cache, with no reload in between.
    template <class F>
    void clearWith(F&& change) {
        std::lock_guard serial(reloadMu);
        std::forward<F>(change)();
        publish(std::make_shared<const ChunkCache>());
    }

private:
    void publish(std::shared_ptr<const ChunkCache> next);

    std::mutex reloadMu;           // serialises the cache's changes (never taken by a search)
    mutable std::shared_mutex mu;  // guards only the pointer below: held to copy it in or out
    std::shared_ptr<const ChunkCache> cache_;
};

// knowledge_rag.db in "marovinta" under $APPDATA, else under ".marovinta" in the home folder.
Result<std::filesystem::path> localRAGDBPath();

// Brings the schema to "v6". A store at "v4" or "v5" keeps its chunks and gains the wiki and ontology
// tables; a store without a version or with any other one loses its index, wiki pages and triples
// (statuses stay) and starts empty.
Status migrateLocalRAG(Database& db);

// Reloads the whole chunk cache from the store (nothing without the engine).
void warmUpRAGCache(App& app);

// Empties the index and the wiki pages, and the chunk cache; the schema version, the synthesis statuses
// and the ontology triples stay.
void clearAllRAG(App& app);

// (Re)indexes one document: its chunks, full-text rows and vectors replace the old ones in one
// transaction. Unchanged content does nothing. A model server that cannot embed leaves chunks without
// vectors (found by keywords only); a store that cannot take the rows is reported as a failure, and the
// document's previous rows stay.
Status IndexDocument(App& app, std::string_view docID, std::string_view title, std::string_view sourceType,
                     std::string_view content);

// Removes one document from the index, with its synthesis status; its wiki pages and triples stay.
// Without the engine there is nothing to remove and the call succeeds.
Status DeleteDocumentIndex(App& app, std::string_view docID);

// The ids of the indexed documents, in no defined order; empty without the engine.
Result<std::vector<std::string>> GetIndexedDocIDs(App& app);

}  // namespace knowledge

}  // namespace mv
