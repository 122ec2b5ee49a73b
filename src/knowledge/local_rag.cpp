#include "knowledge/local_rag.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <utility>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "knowledge/embeddings.hpp"
#include "knowledge/index_followups.hpp"
#include "knowledge/markdown_chunks.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"

namespace mv {

namespace knowledge {

namespace {

constexpr std::size_t kEmbedBatchSize = 64;
constexpr std::string_view kUserUploadedSuffix = "_user_uploaded";

constexpr const char* kWikiSchema = R"(
CREATE TABLE IF NOT EXISTS wiki_pages (
    id TEXT PRIMARY KEY,
    topic TEXT NOT NULL,
    content TEXT NOT NULL,
    source_doc_ids TEXT NOT NULL DEFAULT '[]',
    synth_model TEXT NOT NULL DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_wiki_pages_topic ON wiki_pages(topic);
CREATE INDEX IF NOT EXISTS idx_wiki_pages_updated ON wiki_pages(updated_at DESC);
)";

constexpr const char* kOntologySchema = R"(
CREATE TABLE IF NOT EXISTS ontology_triples (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    subject TEXT NOT NULL,
    predicate TEXT NOT NULL,
    object TEXT NOT NULL,
    wiki_id TEXT,
    confidence REAL DEFAULT 1.0,
    UNIQUE(subject, predicate, object)
);
CREATE INDEX IF NOT EXISTS idx_ontology_subject ON ontology_triples(subject);
CREATE INDEX IF NOT EXISTS idx_ontology_object ON ontology_triples(object);
)";

constexpr const char* kChunksSchema = R"(
CREATE TABLE IF NOT EXISTS rag_chunks (
    id TEXT PRIMARY KEY,
    doc_id TEXT NOT NULL,
    doc_title TEXT NOT NULL,
    source_type TEXT NOT NULL,
    chunk_index INTEGER NOT NULL,
    chunk_text TEXT NOT NULL,
    display_text TEXT NOT NULL,
    heading_context TEXT NOT NULL,
    doc_hash TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_rag_chunks_doc_id ON rag_chunks(doc_id);
CREATE INDEX IF NOT EXISTS idx_rag_chunks_doc_hash ON rag_chunks(doc_id, doc_hash);
)";

constexpr const char* kEmbeddingsSchema =
    "CREATE TABLE IF NOT EXISTS rag_embeddings (chunk_id TEXT PRIMARY KEY, embedding BLOB NOT NULL)";

constexpr const char* kFtsSchema = "CREATE VIRTUAL TABLE IF NOT EXISTS rag_fts USING fts5(chunk_id "
                                   "UNINDEXED, chunk_text, display_text, doc_title)";

// What the cache keeps of a chunk: its row, its document and its vector (the texts stay in the store).
constexpr const char* kChunkRowsSql = "SELECT c.rowid, c.doc_id, e.rowid, e.embedding FROM rag_chunks c "
                                      "LEFT JOIN rag_embeddings e ON e.chunk_id = c.id";

// Standard output only, as the start-up messages of the store have always been.
void print(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

Status setSchemaVersion(Database& db, std::string_view version) {
    MV_TRY(db.run("INSERT OR REPLACE INTO rag_meta (key, value) VALUES ('schema_version', ?)", version));
    return {};
}

// A vector read in the JSON form of earlier versions, to be stored again in the binary form.
struct LegacyVector {
    std::int64_t embeddingRow = 0;  // its row in rag_embeddings
    std::int64_t chunkRow = 0;      // its chunk's row in rag_chunks
};

// Hands every chunk row (its rowid, its document and its stored vector, empty when it has none or it
// does not read) to `take`, and notes the vectors still in the JSON form in `legacy`.
template <class F, class... A>
Status forEachChunkRow(Database& db, std::string_view sql, std::vector<LegacyVector>& legacy, F&& take,
                       const A&... args) {
    auto rows = MV_TRY(db.prepare(sql, args...));
    std::vector<float> vector;
    while (MV_TRY(rows.step())) {
        vector.clear();
        const std::int64_t chunkRow = rows.int64(0);
        // A vector that does not read leaves the chunk without one: it is still found by keywords.
        if (!rows.isNull(3) && decodeStoredVector(rows.blob(3), vector) == StoredForm::json &&
            !vector.empty())
            legacy.push_back({rows.int64(2), chunkRow});
        take(rows.text(1), chunkRow, std::span<const float>(vector));
    }
    return {};
}

// Stores the vectors that were read in the JSON form in the binary form, in one transaction, with the
// values the cache now holds, so searches find the same before and after. A row that is no longer in
// the JSON form (indexed again meanwhile) is left alone; after a failure the next load tries again.
void storeLegacyVectors(Database& db, const ChunkCache& cache, const std::vector<LegacyVector>& legacy) {
    const auto header = encodeVectorBlob({});
    std::size_t converted = 0;
    const auto stored = db.withTransaction([&](Connection& c) -> Status {
        auto update = MV_TRY(c.prepare(
            "UPDATE rag_embeddings SET embedding = ? WHERE rowid = ? AND substr(embedding, 1, ?) IS NOT ?"));
        for (const LegacyVector& row : legacy) {
            const auto position = cache.find(row.chunkRow);
            if (!position) continue;
            const auto blob = encodeVectorBlob(cache.embedding(*position));
            converted += static_cast<std::size_t>(
                MV_TRY(rerun(c, update, BlobRef{blob}, row.embeddingRow, header.size(), BlobRef{header})));
        }
        return {};
    });
    if (!stored) {
        logLine(
            "[RAG] storing {} vectors in the binary form failed, they are read as text again next time: {}",
            legacy.size(), stored.error().message);
        return;
    }
    logLine("[RAG] {} vectors of an earlier version stored in the binary form", converted);
}

// The vectors of the chunks in batches of 64; a batch the server refuses is asked for one text at a
// time. A chunk whose vector did not come gets an empty one.
std::vector<std::vector<double>> embedChunks(const std::vector<chunkResult>& chunks) {
    std::vector<std::vector<double>> vectors(chunks.size());
    for (std::size_t start = 0; start < chunks.size(); start += kEmbedBatchSize) {
        const std::size_t end = std::min(chunks.size(), start + kEmbedBatchSize);
        std::vector<std::string> texts;
        for (std::size_t i = start; i < end; ++i) texts.push_back(chunks[i].text);
        auto batch = getLocalEmbeddingsBatch(nullptr, texts);
        if (batch) {
            for (std::size_t i = start; i < end; ++i) vectors[i] = std::move((*batch)[i - start]);
            continue;
        }
        logLine("[RAG] batch embedding failed ({}); embedding {} chunks one by one", batch.error().message,
                texts.size());
        for (std::size_t i = start; i < end; ++i) {
            auto one = getLocalEmbedding(nullptr, texts[i - start]);
            if (one) vectors[i] = std::move(*one);
        }
    }
    return vectors;
}

}  // namespace

// --- engine -----------------------------------------------------------------------------------------

LocalRAG::LocalRAG(App& app, std::shared_ptr<Database> db)
    : app(app), db(db), writer(db), cache_(std::make_shared<const ChunkCache>()) {}

std::shared_ptr<const ChunkCache> LocalRAG::cachedChunks() const {
    std::shared_lock lock(mu);
    return cache_;
}

void LocalRAG::publish(std::shared_ptr<const ChunkCache> next) {
    std::unique_lock lock(mu);
    cache_.swap(next);
    // The old generation (in `next` now) is released outside the lock when it was the last holder.
    lock.unlock();
}

Status LocalRAG::reloadAll() {
    std::vector<LegacyVector> legacy;
    std::shared_ptr<const ChunkCache> loaded;
    {
        std::lock_guard serial(reloadMu);
        const auto vectors =
            MV_TRY(db->scalar<std::int64_t>("SELECT COUNT(*) FROM rag_embeddings")).value_or(0);
        ChunkCacheBuilder builder(static_cast<std::size_t>(std::max<std::int64_t>(vectors, 0)));
        MV_TRY_STATUS(
            forEachChunkRow(*db, kChunkRowsSql, legacy,
                            [&](std::string_view docID, std::int64_t rowid, std::span<const float> vector) {
                                builder.add(docID, rowid, vector);
                            }));
        loaded = builder.build();
        publish(loaded);
    }
    // Outside the lock: the write may wait for an indexing transaction, whose cache update needs it.
    if (!legacy.empty()) storeLegacyVectors(*db, *loaded, legacy);
    return {};
}

Status LocalRAG::reloadDocument(std::string_view docID) {
    std::vector<LegacyVector> legacy;
    std::shared_ptr<const ChunkCache> updated;
    {
        std::lock_guard serial(reloadMu);
        LoadedDocument loaded{std::string(docID), {}, {}, {}};
        MV_TRY_STATUS(forEachChunkRow(
            *db, std::string(kChunkRowsSql) + " WHERE c.doc_id = ? ORDER BY c.chunk_index", legacy,
            [&](std::string_view, std::int64_t rowid, std::span<const float> vector) {
                loaded.add(rowid, vector);
            },
            docID));
        std::optional<LoadedDocument> replacement;
        if (!loaded.rowids.empty()) replacement = std::move(loaded);
        updated = cachedChunks()->withDocument(docID, std::move(replacement));
        publish(updated);
    }
    if (!legacy.empty()) storeLegacyVectors(*db, *updated, legacy);
    return {};
}

// --- store ------------------------------------------------------------------------------------------

Result<std::filesystem::path> localRAGDBPath() {
    const auto dir = paths::keyDir();
    if (!dir) return fail("no home folder");
    return *dir / "knowledge_rag.db";
}

Status migrateLocalRAG(Database& db) {
    MV_TRY_STATUS(db.exec("CREATE TABLE IF NOT EXISTS rag_meta (key TEXT PRIMARY KEY, value TEXT)"));
    // A version that cannot be read is reported rather than taken as "none", which would drop the index.
    const auto stored =
        MV_TRY(db.scalar<std::string>("SELECT value FROM rag_meta WHERE key = 'schema_version'"));
    std::string version = stored.value_or("");

    if (version == "v4") {
        (void)db.exec(kWikiSchema);
        (void)setSchemaVersion(db, "v5");
        version = "v5";
    }
    if (version == "v5") {
        (void)db.exec(kOntologySchema);
        (void)setSchemaVersion(db, kSchemaVersion);
        version = kSchemaVersion;
    }
    if (version != kSchemaVersion) {
        for (const char* table :
             {"rag_fts", "rag_embeddings", "rag_chunks", "wiki_pages", "ontology_triples"})
            (void)db.exec(std::string("DROP TABLE IF EXISTS ") + table);
        (void)setSchemaVersion(db, kSchemaVersion);
    }

    if (auto ontology = db.exec(kOntologySchema); !ontology)
        print("Ontology DB create error: " + ontology.error().message);
    MV_TRY_STATUS(db.exec(std::string(kWikiSchema) + kChunksSchema));
    (void)db.exec(kEmbeddingsSchema);
    MV_TRY_STATUS(db.exec(kFtsSchema));
    return {};
}

void warmUpRAGCache(App& app) {
    // Called while the index is being opened (before readers are let in) and by readers that hold it.
    const auto rag = app.rag;
    if (!rag) return;
    if (auto loaded = rag->reloadAll(); !loaded)
        logLine("[RAG] chunk cache reload failed, keeping the previous one: {}", loaded.error().message);
}

void clearAllRAG(App& app) {
    const auto rag = app.knowledgeIndex();
    if (!rag) return;
    rag->clearWith([&] {
        const auto cleared = rag->db->withTransaction([](Connection& c) -> Status {
            for (const char* table : {"rag_fts", "rag_embeddings", "rag_chunks", "wiki_pages"}) {
                if (auto deleted = c.run(std::string("DELETE FROM ") + table); !deleted)
                    logLine("[RAG] emptying {} failed: {}", table, deleted.error().message);
            }
            return {};
        });
        if (!cleared) logLine("[RAG] emptying the knowledge index failed: {}", cleared.error().message);
    });
    logLine("[RAG] knowledge index emptied");
}

// --- documents --------------------------------------------------------------------------------------

Status IndexDocument(App& app, std::string_view docID, std::string_view title, std::string_view sourceType,
                     std::string_view content) {
    const auto rag = app.knowledgeIndex();
    if (!rag) return fail(kNoEngine);

    std::string_view source = sourceType;
    const bool userUploaded = source.ends_with(kUserUploadedSuffix);
    if (userUploaded) source.remove_suffix(kUserUploadedSuffix.size());

    const std::string hash = documentHash(content);
    if (const auto stored =
            rag->db->scalar<std::string>("SELECT doc_hash FROM rag_chunks WHERE doc_id = ? LIMIT 1", docID);
        stored && *stored == hash)
        return {};

    const auto chunks = splitMarkdownChunks(content, title, kChunkMaxChars, kChunkOverlapChars);
    // Embedding comes before the write: the model server may take long, and meanwhile the document's
    // previous version stays searchable and no write lock is held.
    const auto vectors = embedChunks(chunks);
    std::size_t embedded = 0;
    for (const auto& v : vectors) embedded += v.empty() ? 0 : 1;

    const auto written = rag->writer.replace({docID, title, source, hash, chunks, vectors});
    if (!written) {
        logLine("[RAG] indexing {} failed, its previous index stays: {}", docID, written.error().message);
        return fail("failed to index document");
    }
    if (auto reloaded = rag->reloadDocument(docID); !reloaded)
        logLine("[RAG] chunk cache update for {} failed: {}", docID, reloaded.error().message);
    logLine("[RAG] indexed {}: {} chunks, {} with vectors", docID, chunks.size(), embedded);

    if (source != "builtin") enqueueWikiSynthesis(app, docID);
    if (userUploaded) startTodoExtraction(app, title, content);
    return {};
}

Status DeleteDocumentIndex(App& app, std::string_view docID) {
    const auto rag = app.knowledgeIndex();
    if (!rag) return {};
    const auto removed = rag->writer.remove(docID, std::string(kWikiStatusPrefix) + std::string(docID));
    if (!removed) {
        logLine("[RAG] removing {} from the index failed: {}", docID, removed.error().message);
        return fail("failed to remove document index");
    }
    if (auto reloaded = rag->reloadDocument(docID); !reloaded)
        logLine("[RAG] chunk cache update for {} failed: {}", docID, reloaded.error().message);
    return {};
}

Result<std::vector<std::string>> GetIndexedDocIDs(App& app) {
    const auto rag = app.knowledgeIndex();
    if (!rag) return std::vector<std::string>{};
    auto rows = MV_TRY(rag->db->prepare("SELECT DISTINCT doc_id FROM rag_chunks"));
    std::vector<std::string> ids;
    while (MV_TRY(rows.step())) ids.push_back(rows.text(0));
    return ids;
}

}  // namespace knowledge

// --- start-up ---------------------------------------------------------------------------------------

Status initLocalRAG(App& app) {
    const auto path = knowledge::localRAGDBPath();
    if (!path) return fail("failed to get RAG db path: " + path.error().message);
    if (auto made = fileio::makeDirs(path->parent_path(), 0700); !made)
        return fail("failed to create RAG dir: " + made.error().message);
    if (auto made = fileio::makePrivateStoreFile(*path); !made)
        logLine("[RAG] store file mode: {}", made.error().message);
    OpenOptions options;
    options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA busy_timeout = 5000;",
                       "PRAGMA synchronous = NORMAL;", "PRAGMA secure_delete = ON;"};
    auto db = Database::open(*path, options);
    if (!db) return fail("failed to open RAG db: " + db.error().message);
    if (auto migrated = knowledge::migrateLocalRAG(**db); !migrated)
        return fail("failed to migrate RAG db: " + migrated.error().message);

    app.rag = std::make_shared<knowledge::LocalRAG>(app, *db);
    // The wiki synthesiser, once it exists, is made here with the same database handle (app.wikiSynth).
    knowledge::warmUpRAGCache(app);
    const auto cache = app.rag->cachedChunks();
    logLine("[RAG] knowledge index ready: {} chunks of {} documents", cache->size(), cache->documentCount());
    return {};
}

}  // namespace mv
