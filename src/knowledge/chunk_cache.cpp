#include "knowledge/chunk_cache.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace mv::knowledge {

// Room for the vectors of several generations. Ranges are handed out once and never move; the array is
// never resized (a generation that needs more room makes a new one).
class VectorArena {
public:
    explicit VectorArena(std::size_t capacity) : storage_(std::max<std::size_t>(capacity, 1)) {}
    // Takes `floats` as the first range handed out, and the room its buffer has beyond them for later
    // ones, without copying them.
    explicit VectorArena(std::vector<float> floats) : storage_(std::move(floats)), used_(storage_.size()) {
        storage_.resize(std::max<std::size_t>(storage_.capacity(), 1));  // within the capacity: no copy
    }

    float* data() { return storage_.data(); }
    const float* data() const { return storage_.data(); }

    // Hands out `n` floats behind everything handed out so far; nothing when they do not fit.
    std::optional<std::size_t> reserve(std::size_t n) {
        std::lock_guard lock(mu_);
        if (storage_.size() - used_ < n) return std::nullopt;
        const std::size_t offset = used_;
        used_ += n;
        return offset;
    }
    std::size_t used() const {
        std::lock_guard lock(mu_);
        return used_;
    }

private:
    std::vector<float> storage_;  // its size is the capacity; never resized once shared
    mutable std::mutex mu_;
    std::size_t used_ = 0;
};

namespace {

// Dead ranges below this many floats are not worth a copy of the live ones.
constexpr std::size_t kMinCompactFloats = std::size_t{1} << 20;
// A new array gets this much room beyond what it holds, so the next documents append in place.
constexpr std::size_t kMinArenaFloats = std::size_t{1} << 16;

// memcpy for ranges that may be empty (an empty vector's data() may be null, which memcpy must not get).
void copyFloats(float* to, const float* from, std::size_t n) {
    if (n > 0) std::memcpy(to, from, n * sizeof(float));
}

float normOf(const float* v, std::size_t n) {
    return static_cast<float>(std::sqrt(std::max(0.0, dotProduct(v, v, n))));
}

}  // namespace

void LoadedDocument::add(cachedChunk chunk, std::span<const float> vector) {
    chunks.push_back(std::move(chunk));
    floats.insert(floats.end(), vector.begin(), vector.end());
    lengths.push_back(static_cast<std::uint32_t>(vector.size()));
}

double dotProduct(const float* a, const float* b, std::size_t n) {
    using Lane = float __attribute__((vector_size(16)));
    Lane s0{}, s1{}, s2{}, s3{};
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Lane a0, a1, a2, a3, b0, b1, b2, b3;
        std::memcpy(&a0, a + i, 16);
        std::memcpy(&a1, a + i + 4, 16);
        std::memcpy(&a2, a + i + 8, 16);
        std::memcpy(&a3, a + i + 12, 16);
        std::memcpy(&b0, b + i, 16);
        std::memcpy(&b1, b + i + 4, 16);
        std::memcpy(&b2, b + i + 8, 16);
        std::memcpy(&b3, b + i + 12, 16);
        s0 += a0 * b0;
        s1 += a1 * b1;
        s2 += a2 * b2;
        s3 += a3 * b3;
    }
    const Lane s = (s0 + s1) + (s2 + s3);
    double total = static_cast<double>(s[0]) + s[1] + s[2] + s[3];
    for (; i < n; ++i) total += static_cast<double>(a[i]) * b[i];
    return total;
}

std::shared_ptr<const ChunkCache> ChunkCache::fromDocuments(std::vector<LoadedDocument> documents) {
    std::size_t vectors = 0;
    for (const auto& d : documents)
        for (const std::uint32_t length : d.lengths) vectors += length > 0 ? 1 : 0;
    ChunkCacheBuilder builder(vectors);
    for (auto& d : documents) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < d.chunks.size(); ++i) {
            const std::uint32_t length = i < d.lengths.size() ? d.lengths[i] : 0;
            builder.add(std::move(d.chunks[i]), std::span<const float>(d.floats.data() + at, length));
            at += length;
        }
    }
    return builder.build();
}

ChunkCacheBuilder::ChunkCacheBuilder(std::size_t expectedVectors) : expectedVectors_(expectedVectors) {}

void ChunkCacheBuilder::add(cachedChunk chunk, std::span<const float> vector) {
    // Sized once, from the first vector's length: the array grows no further while the cache loads, so
    // the vectors are never held twice.
    if (!vector.empty() && floats_.capacity() == 0 && expectedVectors_ > 0) {
        const std::size_t expected = expectedVectors_ * vector.size();
        floats_.reserve(expected + std::max(expected / 4, kMinArenaFloats));
    }
    auto [it, added] = position_.try_emplace(chunk.docID, docs_.size());
    if (added) docs_.push_back(Pending{chunk.docID, {}, {}});
    Pending& doc = docs_[it->second];
    doc.slots.push_back(
        {floats_.size(), static_cast<std::uint32_t>(vector.size()), normOf(vector.data(), vector.size())});
    floats_.insert(floats_.end(), vector.begin(), vector.end());
    doc.chunks.push_back(std::move(chunk));
}

std::shared_ptr<const ChunkCache> ChunkCacheBuilder::build() {
    auto next = std::make_shared<ChunkCache>();
    next->liveFloats_ = floats_.size();
    // Room for the next documents to append in place (an empty cache waits for its first vectors).
    if (!floats_.empty() && floats_.capacity() - floats_.size() < kMinArenaFloats)
        floats_.reserve(floats_.size() + std::max(floats_.size() / 4, kMinArenaFloats));
    next->arena_ = std::make_shared<VectorArena>(std::move(floats_));
    for (auto& pending : docs_) {
        auto doc = std::make_shared<ChunkCache::DocChunks>(
            ChunkCache::DocChunks{std::move(pending.docID), std::move(pending.chunks)});
        for (std::size_t i = 0; i < doc->chunks.size(); ++i) {
            next->chunks_.push_back(&doc->chunks[i]);
            next->slots_.push_back(pending.slots[i]);
        }
        next->docs_.push_back(std::move(doc));
    }
    next->buildIndex();
    docs_.clear();
    position_.clear();
    return next;
}

std::shared_ptr<const ChunkCache> ChunkCache::withDocument(std::string_view docID,
                                                           std::optional<LoadedDocument> replacement) const {
    auto next = std::make_shared<ChunkCache>();
    std::size_t keptFloats = 0;
    // Kept documents with the position of their first chunk in this generation (chunks_ lists the
    // documents' chunks in the order of docs_).
    std::vector<std::pair<std::shared_ptr<const DocChunks>, std::size_t>> kept;
    std::size_t position = 0;
    for (const auto& doc : docs_) {
        if (doc->docID != docID) {
            kept.emplace_back(doc, position);
            for (std::size_t i = 0; i < doc->chunks.size(); ++i) keptFloats += slots_[position + i].length;
        }
        position += doc->chunks.size();
    }
    const std::size_t needed = replacement ? replacement->floats.size() : 0;

    // Append behind the vectors in use while the array has room and not too much of it is dead;
    // otherwise copy the live vectors into a fresh array.
    std::optional<std::size_t> appendAt;
    if (arena_) {
        const std::size_t dead = arena_->used() - std::min(arena_->used(), keptFloats);
        if (dead <= std::max(keptFloats, kMinCompactFloats)) appendAt = arena_->reserve(needed);
    }
    if (appendAt) {
        next->arena_ = arena_;
        for (const auto& [doc, first] : kept) {
            for (std::size_t i = 0; i < doc->chunks.size(); ++i) {
                next->chunks_.push_back(&doc->chunks[i]);
                next->slots_.push_back(slots_[first + i]);
            }
        }
    } else {
        const std::size_t live = keptFloats + needed;
        next->arena_ = std::make_shared<VectorArena>(live + std::max(live, kMinArenaFloats));
        std::size_t offset = next->arena_->reserve(keptFloats).value();
        for (const auto& [doc, first] : kept) {
            for (std::size_t i = 0; i < doc->chunks.size(); ++i) {
                Slot slot = slots_[first + i];
                copyFloats(next->arena_->data() + offset, data() + slot.offset, slot.length);
                slot.offset = offset;
                offset += slot.length;
                next->chunks_.push_back(&doc->chunks[i]);
                next->slots_.push_back(slot);
            }
        }
        appendAt = next->arena_->reserve(needed).value();
    }
    for (const auto& [doc, first] : kept) next->docs_.push_back(doc);

    if (replacement) {
        auto doc = std::make_shared<DocChunks>(DocChunks{std::string(docID), std::move(replacement->chunks)});
        float* out = next->arena_->data();
        std::size_t offset = *appendAt;
        std::size_t at = 0;
        for (std::size_t i = 0; i < doc->chunks.size(); ++i) {
            const std::uint32_t length = i < replacement->lengths.size() ? replacement->lengths[i] : 0;
            copyFloats(out + offset, replacement->floats.data() + at, length);
            next->chunks_.push_back(&doc->chunks[i]);
            next->slots_.push_back({offset, length, normOf(replacement->floats.data() + at, length)});
            offset += length;
            at += length;
        }
        if (!doc->chunks.empty()) next->docs_.push_back(std::move(doc));
    }
    next->liveFloats_ = keptFloats + needed;
    next->buildIndex();
    return next;
}

void ChunkCache::buildIndex() {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, chunks_.size() * 2));
    idTable_.assign(size, 0);
    for (std::size_t i = 0; i < chunks_.size(); ++i) {
        const std::size_t hash = std::hash<std::string_view>{}(chunks_[i]->id);
        std::size_t at = hash & (size - 1);
        while (idTable_[at] != 0) at = (at + 1) & (size - 1);
        idTable_[at] = (static_cast<std::uint64_t>(hash >> 32) << 32) | static_cast<std::uint64_t>(i + 1);
    }
}

const float* ChunkCache::data() const { return arena_ ? std::as_const(*arena_).data() : nullptr; }

std::span<const float> ChunkCache::embedding(std::size_t i) const {
    const Slot& slot = slots_[i];
    if (slot.length == 0) return {};
    return {data() + slot.offset, slot.length};
}

std::optional<std::size_t> ChunkCache::find(std::string_view chunkID) const {
    if (idTable_.empty()) return std::nullopt;
    const std::size_t mask = idTable_.size() - 1;
    const std::size_t hash = std::hash<std::string_view>{}(chunkID);
    const std::uint64_t tag = static_cast<std::uint64_t>(hash >> 32);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t entry = idTable_[at];
        if (entry == 0) return std::nullopt;
        const std::size_t index = static_cast<std::size_t>(entry & 0xFFFFFFFFu) - 1;
        if ((entry >> 32) == tag && chunks_[index]->id == chunkID) return index;
    }
}

std::optional<std::vector<float>> queryEmbCache::get(const std::string& key) const {
    std::shared_lock lock(mu);
    const auto it = entries.find(key);
    if (it == entries.end()) return std::nullopt;
    return it->second;
}

void queryEmbCache::set(const std::string& key, std::vector<float> vector) {
    std::unique_lock lock(mu);
    if (const auto it = entries.find(key); it != entries.end()) {
        it->second = std::move(vector);
        return;
    }
    if (entries.size() >= maxSize && !order.empty()) {
        entries.erase(order.front());
        order.pop_front();
    }
    entries.emplace(key, std::move(vector));
    order.push_back(key);
}

}  // namespace mv::knowledge
