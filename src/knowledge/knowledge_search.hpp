// The hybrid knowledge search: full-text keyword hits and vector similarity hits fused by reciprocal
// rank, keywords weighted higher, at most three chunks per document title.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "knowledge/chunk_cache.hpp"
#include "util/result.hpp"

namespace mv {

class App;
class Database;

namespace knowledge {

// One hit as the interface receives it.
struct RAGSearchResult {
    std::string doc_id;
    std::string doc_title;
    std::string source_type;
    std::string display_text;  // "[" heading path "]\n" + text when the heading path says more than the title
    std::string heading_context;
    double score = 0;
    bool is_semantic = false;  // the question's vector was available (the same on every hit of one search)
};
void to_json(nlohmann::json& j, const RAGSearchResult& r);

// The texts of one chunk, read from the store for a hit.
struct chunkTexts {
    std::string docID;
    std::string docTitle;
    std::string sourceType;
    std::string displayText;
    std::string headingContext;
};

// Reads the texts of the chunk stored under a rowid of `rag_chunks`; nothing when the row is gone (the
// document was removed or indexed again since the cache generation was made).
using ChunkTextReader = std::function<std::optional<chunkTexts>(std::int64_t rowid)>;

// A reader on one connection of the knowledge store, its statement prepared once.
ChunkTextReader storedChunkTexts(Database& db);

// One candidate chunk during a search: its position in the cache generation and its scores.
struct scored {
    std::size_t index = 0;
    double bm25 = 0;
    double sem = 0;
    double fusionScore = 0;
};

inline constexpr double kMinSimilarity = 0.45;
inline constexpr std::size_t kMaxKeywordRows = 100;
inline constexpr std::size_t kFusedPerRanking = 50;
inline constexpr double kKeywordWeight = 1.3;
inline constexpr double kSemanticWeight = 1.0;
inline constexpr double kRankOffset = 61;
inline constexpr std::size_t kMaxPerTitle = 3;

// The full-text expression for a question, bound as a parameter: each word a quoted prefix phrase joined
// by OR; one word of more than two characters also matches by each pair of adjacent characters, so a
// question typed without spaces still finds text that writes the words apart. Empty: no keyword part.
std::string buildMatchExpression(std::string_view query);

// The cache key of a question's vector: trimmed and lower-cased.
std::string queryCacheKey(std::string_view query);

// Keyword candidates: the best `kMaxKeywordRows` full-text hits that are in the cache, best first. A
// query the full-text index refuses gives none.
std::vector<scored> keywordCandidates(Database& db, const ChunkCache& cache,
                                      const std::string& matchExpression);

// Chunks whose vector has a similarity of at least 0.45 with the question's, most similar first.
std::vector<scored> semanticCandidates(const ChunkCache& cache, std::span<const float> query);

// Reciprocal-rank fusion of the first 50 of each ranking, best first; equal scores keep keyword order
// before semantic order.
std::vector<scored> fuseRankings(const std::vector<scored>& keyword, const std::vector<scored>& semantic);

// topK when it is between 1 and 10, otherwise 5.
std::size_t resultCount(std::int64_t topK);

// The hits to return: fused order, at most three per document title, at most resultCount(topK). Only the
// chunks walked are read, each through `read`.
std::vector<RAGSearchResult> selectResults(const ChunkCache& cache, const std::vector<scored>& fused,
                                           std::int64_t topK, bool isSemantic, const ChunkTextReader& read);

// The best chunks for a question. Without a model server (or its embedding model) the search runs on
// keywords alone; an empty index gives an empty list.
Result<std::vector<RAGSearchResult>> SearchKnowledge(App& app, std::string_view query, std::int64_t topK);

}  // namespace knowledge

}  // namespace mv
