// The knowledge search's in-memory copy of the index: every chunk's vector and its row in the store, kept
// so a search scores all vectors without reading the store (the texts of the few hits are read from the
// store afterwards), and the cache of query vectors.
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

// One document's chunks and vectors as read from the store, before they join a generation.
struct LoadedDocument {
    std::string docID;
    // The chunks' rows in `rag_chunks`, in the order of the chunks.
    std::vector<std::int64_t> rowids;
    // The vectors of the chunks back to back; `lengths[i]` floats belong to chunk i (0: no embedding).
    std::vector<float> floats;
    std::vector<std::uint32_t> lengths;

    // Adds a chunk and its vector (empty: none).
    void add(std::int64_t rowid, std::span<const float> vector);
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

    std::size_t size() const { return rowids_.size(); }
    bool empty() const { return rowids_.empty(); }
    // The chunk's row in `rag_chunks`, where its texts are read when it is a hit.
    std::int64_t rowid(std::size_t i) const { return rowids_[i]; }
    std::span<const float> embedding(std::size_t i) const;
    // Position of the chunk stored under this rowid; built once per generation.
    std::optional<std::size_t> find(std::int64_t rowid) const;
    std::size_t documentCount() const { return docs_.size(); }
    // The documents of this generation, in the order of their chunks.
    std::vector<std::string> documentIDs() const;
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
    struct DocRows {
        std::string docID;
        std::vector<std::int64_t> rowids;
    };

    void buildIndex();
    const float* data() const;

    std::vector<std::shared_ptr<const DocRows>> docs_;
    std::vector<std::int64_t> rowids_;  // the documents' rowids in the order of docs_
    std::vector<Slot> slots_;           // parallel to rowids_, scanned on every search
    std::shared_ptr<VectorArena> arena_;
    std::size_t liveFloats_ = 0;
    // Rowid → position + 1 (0: empty), open addressing in one array, built per generation without an
    // allocation per chunk, which at a hundred thousand chunks is what a change of one document would
    // otherwise cost.
    std::vector<std::uint32_t> idTable_;
};

// Makes a generation chunk by chunk, each vector copied straight into the array the generation keeps.
class ChunkCacheBuilder {
public:
    // `expectedVectors` (a count read beforehand) sizes the array once, at the first vector.
    explicit ChunkCacheBuilder(std::size_t expectedVectors = 0);
    void add(std::string_view docID, std::int64_t rowid, std::span<const float> vector);
    // The generation; documents in the order their first chunk came.
    std::shared_ptr<const ChunkCache> build();

private:
    struct Pending {
        std::string docID;
        std::vector<std::int64_t> rowids;
        std::vector<ChunkCache::Slot> slots;
    };
    void reserveFloats(std::size_t capacity);

    std::size_t expectedVectors_;
    // The vectors so far; the memory beyond `used_` is left untouched (not resident) until written.
    std::unique_ptr<float[]> floats_;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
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
