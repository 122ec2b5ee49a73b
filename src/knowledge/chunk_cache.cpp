#include "knowledge/chunk_cache.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace mv::knowledge {

// Room for the vectors of several generations. Ranges are handed out once and never move; the array is
// never resized (a generation that needs more room makes a new one). Room not handed out yet is never
// written, so it takes address space but no memory.
class VectorArena {
public:
    explicit VectorArena(std::size_t capacity)
        : storage_(capacity > 0 ? std::make_unique_for_overwrite<float[]>(capacity) : nullptr),
          capacity_(capacity) {}
    // Takes a buffer of `capacity` floats whose first `used` are the first range handed out.
    VectorArena(std::unique_ptr<float[]> storage, std::size_t capacity, std::size_t used)
        : storage_(std::move(storage)), capacity_(capacity), used_(used) {}

    float* data() { return storage_.get(); }
    const float* data() const { return storage_.get(); }

    // Hands out `n` floats behind everything handed out so far; nothing when they do not fit.
    std::optional<std::size_t> reserve(std::size_t n) {
        std::lock_guard lock(mu_);
        if (capacity_ - used_ < n) return std::nullopt;
        const std::size_t offset = used_;
        used_ += n;
        return offset;
    }
    std::size_t used() const {
        std::lock_guard lock(mu_);
        return used_;
    }

private:
    std::unique_ptr<float[]> storage_;
    const std::size_t capacity_;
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

void LoadedDocument::add(std::int64_t rowid, std::span<const float> vector) {
    rowids.push_back(rowid);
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
    for (const auto& d : documents) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < d.rowids.size(); ++i) {
            const std::uint32_t length = i < d.lengths.size() ? d.lengths[i] : 0;
            builder.add(d.docID, d.rowids[i], std::span<const float>(d.floats.data() + at, length));
            at += length;
        }
    }
    return builder.build();
}

ChunkCacheBuilder::ChunkCacheBuilder(std::size_t expectedVectors) : expectedVectors_(expectedVectors) {}

void ChunkCacheBuilder::reserveFloats(std::size_t capacity) {
    if (capacity <= capacity_) return;
    auto grown = std::make_unique_for_overwrite<float[]>(capacity);
    copyFloats(grown.get(), floats_.get(), used_);
    floats_ = std::move(grown);
    capacity_ = capacity;
}

void ChunkCacheBuilder::add(std::string_view docID, std::int64_t rowid, std::span<const float> vector) {
    if (capacity_ - used_ < vector.size()) {
        // Sized once, from the first vector's length: the array grows no further while the cache loads,
        // so the vectors are never held twice.
        std::size_t wanted = std::max(capacity_ * 2, kMinArenaFloats);
        if (capacity_ == 0 && expectedVectors_ > 0) {
            const std::size_t expected = expectedVectors_ * vector.size();
            wanted = expected + std::max(expected / 4, kMinArenaFloats);
        }
        reserveFloats(std::max(wanted, used_ + vector.size()));
    }
    // Rows come document by document, so the last document is nearly always the one.
    std::size_t at = docs_.empty() ? 0 : docs_.size() - 1;
    if (docs_.empty() || docs_.back().docID != docID) {
        auto [it, added] = position_.try_emplace(std::string(docID), docs_.size());
        if (added) docs_.push_back(Pending{std::string(docID), {}, {}});
        at = it->second;
    }
    Pending& doc = docs_[at];
    doc.rowids.push_back(rowid);
    doc.slots.push_back(
        {used_, static_cast<std::uint32_t>(vector.size()), normOf(vector.data(), vector.size())});
    copyFloats(floats_.get() + used_, vector.data(), vector.size());
    used_ += vector.size();
}

std::shared_ptr<const ChunkCache> ChunkCacheBuilder::build() {
    auto next = std::make_shared<ChunkCache>();
    next->liveFloats_ = used_;
    // Room for the next documents to append in place (an empty cache waits for its first vectors).
    if (used_ > 0 && capacity_ - used_ < kMinArenaFloats)
        reserveFloats(used_ + std::max(used_ / 4, kMinArenaFloats));
    next->arena_ = std::make_shared<VectorArena>(std::move(floats_), capacity_, used_);
    for (auto& pending : docs_) {
        next->rowids_.insert(next->rowids_.end(), pending.rowids.begin(), pending.rowids.end());
        next->slots_.insert(next->slots_.end(), pending.slots.begin(), pending.slots.end());
        next->docs_.push_back(std::make_shared<const ChunkCache::DocRows>(
            ChunkCache::DocRows{std::move(pending.docID), std::move(pending.rowids)}));
    }
    next->buildIndex();
    docs_.clear();
    position_.clear();
    capacity_ = 0;
    used_ = 0;
    return next;
}

std::shared_ptr<const ChunkCache> ChunkCache::withDocument(std::string_view docID,
                                                           std::optional<LoadedDocument> replacement) const {
    auto next = std::make_shared<ChunkCache>();
    std::size_t keptFloats = 0;
    // Kept documents with the position of their first chunk in this generation (the chunks lie in the
    // order of docs_).
    std::vector<std::pair<std::shared_ptr<const DocRows>, std::size_t>> kept;
    std::size_t position = 0;
    for (const auto& doc : docs_) {
        if (doc->docID != docID) {
            kept.emplace_back(doc, position);
            for (std::size_t i = 0; i < doc->rowids.size(); ++i) keptFloats += slots_[position + i].length;
        }
        position += doc->rowids.size();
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
            next->rowids_.insert(next->rowids_.end(), doc->rowids.begin(), doc->rowids.end());
            next->slots_.insert(next->slots_.end(), slots_.begin() + static_cast<std::ptrdiff_t>(first),
                                slots_.begin() + static_cast<std::ptrdiff_t>(first + doc->rowids.size()));
        }
    } else {
        const std::size_t live = keptFloats + needed;
        next->arena_ = std::make_shared<VectorArena>(live + std::max(live, kMinArenaFloats));
        std::size_t offset = next->arena_->reserve(keptFloats).value();
        for (const auto& [doc, first] : kept) {
            next->rowids_.insert(next->rowids_.end(), doc->rowids.begin(), doc->rowids.end());
            for (std::size_t i = 0; i < doc->rowids.size(); ++i) {
                Slot slot = slots_[first + i];
                copyFloats(next->arena_->data() + offset, data() + slot.offset, slot.length);
                slot.offset = offset;
                offset += slot.length;
                next->slots_.push_back(slot);
            }
        }
        appendAt = next->arena_->reserve(needed).value();
    }
    for (const auto& [doc, first] : kept) next->docs_.push_back(doc);

    if (replacement && !replacement->rowids.empty()) {
        float* out = next->arena_->data();
        std::size_t offset = *appendAt;
        std::size_t at = 0;
        for (std::size_t i = 0; i < replacement->rowids.size(); ++i) {
            const std::uint32_t length = i < replacement->lengths.size() ? replacement->lengths[i] : 0;
            copyFloats(out + offset, replacement->floats.data() + at, length);
            next->rowids_.push_back(replacement->rowids[i]);
            next->slots_.push_back({offset, length, normOf(replacement->floats.data() + at, length)});
            offset += length;
            at += length;
        }
        next->docs_.push_back(
            std::make_shared<const DocRows>(DocRows{std::string(docID), std::move(replacement->rowids)}));
    }
    next->liveFloats_ = keptFloats + needed;
    next->buildIndex();
    return next;
}

namespace {

// Rowids are mostly consecutive; a multiplicative hash spreads them over the table.
std::size_t rowidHash(std::int64_t rowid) {
    return static_cast<std::size_t>((static_cast<std::uint64_t>(rowid) * 0x9E3779B97F4A7C15ULL) >> 32);
}

}  // namespace

void ChunkCache::buildIndex() {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, rowids_.size() * 2));
    idTable_.assign(size, 0);
    for (std::size_t i = 0; i < rowids_.size(); ++i) {
        std::size_t at = rowidHash(rowids_[i]) & (size - 1);
        while (idTable_[at] != 0) at = (at + 1) & (size - 1);
        idTable_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

const float* ChunkCache::data() const { return arena_ ? std::as_const(*arena_).data() : nullptr; }

std::span<const float> ChunkCache::embedding(std::size_t i) const {
    const Slot& slot = slots_[i];
    if (slot.length == 0) return {};
    return {data() + slot.offset, slot.length};
}

std::optional<std::size_t> ChunkCache::find(std::int64_t rowid) const {
    if (idTable_.empty()) return std::nullopt;
    const std::size_t mask = idTable_.size() - 1;
    for (std::size_t at = rowidHash(rowid) & mask;; at = (at + 1) & mask) {
        const std::uint32_t entry = idTable_[at];
        if (entry == 0) return std::nullopt;
        if (rowids_[entry - 1] == rowid) return entry - 1;
    }
}

std::vector<std::string> ChunkCache::documentIDs() const {
    std::vector<std::string> ids;
    ids.reserve(docs_.size());
    for (const auto& doc : docs_) ids.push_back(doc->docID);
    return ids;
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
