// The knowledge search's in-memory copy of the index: every chunk with its vector, kept so a search scores
// all vectors without reading the store, and the cache of query vectors.
//
// A generation of the chunk cache (`ChunkCache`) is immutable once published; a change makes a new
// generation from the current one. The vectors of a generation lie back to back in one float array
// (`VectorArena`) that later generations share: a re-indexed document's vectors are appended behind the
// ones in use, so a change costs the document's own vectors, not a copy of all of them. Readers of an
// older generation only read the ranges their generation points to, which are never written again;
// when too much of the array is dead (replaced documents), the next change compacts into a new array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mv::knowledge {

// One chunk as the search needs it; the indexed text with its heading line stays in the store only.
struct cachedChunk {
    std::string id;
    std::string docID;
    std::string docTitle;
    std::string sourceType;
    std::int64_t chunkIndex = 0;
    std::string displayText;
    std::string headingContext;
};

// One document's chunks and vectors as read from the store, before they join a generation.
struct LoadedDocument {
    std::string docID;
    std::vector<cachedChunk> chunks;
    // The vectors of the chunks back to back; `lengths[i]` floats belong to chunk i (0: no embedding).
    std::vector<float> floats;
    std::vector<std::uint32_t> lengths;

    // Adds a chunk and its vector (empty: none).
    void add(cachedChunk chunk, std::span<const float> vector);
};

class VectorArena;
class ChunkCacheBuilder;

class ChunkCache {
public:
    ChunkCache() = default;
    ChunkCache(const ChunkCache&) = delete;
    ChunkCache& operator=(const ChunkCache&) = delete;

    // A generation holding exactly these documents.
    static std::shared_ptr<const ChunkCache> fromDocuments(std::vector<LoadedDocument> documents);
    // A new generation: this one without document `docID`, plus `replacement` when given.
    std::shared_ptr<const ChunkCache> withDocument(std::string_view docID,
                                                   std::optional<LoadedDocument> replacement) const;

    std::size_t size() const { return chunks_.size(); }
    bool empty() const { return chunks_.empty(); }
    const cachedChunk& chunk(std::size_t i) const { return *chunks_[i]; }
    std::span<const float> embedding(std::size_t i) const;
    // Position of the chunk with this id; built once per generation.
    std::optional<std::size_t> find(std::string_view chunkID) const;
    std::size_t documentCount() const { return docs_.size(); }
    // Floats of the vectors in use (the array may hold more: dead ranges and room to grow).
    std::size_t liveFloats() const { return liveFloats_; }

    // Cosine similarity of `query` with every chunk vector of the same length; `emit(i, similarity)` is
    // called for each chunk that has one. `queryNorm` is the square root of the query's sum of squares.
    template <class F>
    void scan(std::span<const float> query, double queryNorm, F&& emit) const;

private:
    friend class ChunkCacheBuilder;
    struct Slot {
        std::size_t offset = 0;
        std::uint32_t length = 0;
        float norm = 0;  // square root of the vector's sum of squares
    };
    struct DocChunks {
        std::string docID;
        std::vector<cachedChunk> chunks;
    };

    void buildIndex();
    const float* data() const;

    std::vector<std::shared_ptr<const DocChunks>> docs_;
    std::vector<const cachedChunk*> chunks_;  // into docs_
    std::vector<Slot> slots_;                 // parallel to chunks_, scanned on every search
    std::shared_ptr<VectorArena> arena_;
    std::size_t liveFloats_ = 0;
    // Chunk id → position, open addressing in one array: each entry holds the upper half of the id's
    // hash and the position + 1 (0: empty). Built per generation without an allocation per chunk, which
    // at a hundred thousand chunks is what a change of one document would otherwise cost.
    std::vector<std::uint64_t> idTable_;
};

// Makes a generation chunk by chunk, each vector copied straight into the array the generation keeps.
class ChunkCacheBuilder {
public:
    // `expectedVectors` (a count read beforehand) sizes the array once, at the first vector.
    explicit ChunkCacheBuilder(std::size_t expectedVectors = 0);
    void add(cachedChunk chunk, std::span<const float> vector);
    // The generation; documents in the order their first chunk came.
    std::shared_ptr<const ChunkCache> build();

private:
    struct Pending {
        std::string docID;
        std::vector<cachedChunk> chunks;
        std::vector<ChunkCache::Slot> slots;
    };
    std::size_t expectedVectors_;
    std::vector<float> floats_;
    std::vector<Pending> docs_;
    std::unordered_map<std::string, std::size_t> position_;
};

// Dot product of two float arrays, summed in independent lanes so the compiler can keep them in vector
// registers; the lanes are added in double at the end.
double dotProduct(const float* a, const float* b, std::size_t n);

template <class F>
void ChunkCache::scan(std::span<const float> query, double queryNorm, F&& emit) const {
    if (query.empty() || queryNorm == 0) return;
    const float* base = data();
    const std::size_t n = slots_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Slot& slot = slots_[i];
        if (slot.length != query.size() || slot.norm == 0) continue;
        const double dot = dotProduct(query.data(), base + slot.offset, query.size());
        emit(i, dot / (queryNorm * static_cast<double>(slot.norm)));
    }
}

// The query vectors asked for recently, so a repeated question does not wait for the model server again.
// Keyed by the normalised question; at most `maxSize` entries, the oldest inserted leaving first (a
// lookup does not renew an entry). Lives in memory only and is never cleared.
class queryEmbCache {
public:
    explicit queryEmbCache(std::size_t maxSize = 200) : maxSize(maxSize) {}

    std::optional<std::vector<float>> get(const std::string& key) const;
    void set(const std::string& key, std::vector<float> vector);

private:
    mutable std::shared_mutex mu;
    std::map<std::string, std::vector<float>, std::less<>> entries;
    std::deque<std::string> order;
    std::size_t maxSize;
};

}  // namespace mv::knowledge
