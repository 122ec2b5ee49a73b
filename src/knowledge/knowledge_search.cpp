/*
 * Answers a question from the indexed chunks by running two searches and merging their rankings.
 * SearchKnowledge picks one cache generation and hands it to the steps that need it, because
 * candidates carry positions in that generation instead of ids. The full-text query and the
 * question's vector each give a ranking, fuseRankings merges them by rank, and selectResults reads
 * the texts of the chunks it walks from the store. A failed keyword query or a missing vector
 * empties only its own ranking, so the other can still answer.
 */
#include "knowledge/knowledge_search.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "core/startup/app.hpp"
#include "knowledge/embeddings.hpp"
#include "knowledge/local_rag.hpp"
#include "knowledge/text_units.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv::knowledge {

namespace {

// The word note becomes "note"*, which FTS5 matches against tokens starting with note. Inside the
// quotes a word such as OR is plain text and no operator. The text itself must hold no double
// quote, which buildMatchExpression ensures by dropping them.
std::string prefixPhrase(std::string_view text) { return "\"" + std::string(text) + "\"*"; }

// The question's vector: from the cache, else asked of the model server for the question as typed and
// kept under its normalised form. Nothing when the server gives none.
std::optional<std::vector<float>> queryVector(LocalRAG& rag, std::string_view query) {
    const std::string key = queryCacheKey(query);
    if (auto cached = rag.embCache.get(key)) return cached;
    auto asked = getLocalEmbedding(nullptr, query);
    // Neither a failure nor an empty vector is cached, so the same question asks the model server
    // again next time.
    if (!asked) {
        logLine("[RAG] question embedding unavailable, searching by keywords only: {}",
                asked.error().message);
        return std::nullopt;
    }
    if (asked->empty()) return std::nullopt;
    std::vector<float> vector(asked->begin(), asked->end());
    rag.embCache.set(key, vector);
    return vector;
}

}  // namespace

// nlohmann::json finds this function by argument-dependent lookup when it converts a result. The
// key names are part of what the receiver reads.
void to_json(nlohmann::json& j, const RAGSearchResult& r) {
    j = nlohmann::json{{"doc_id", r.doc_id},
                       {"doc_title", r.doc_title},
                       {"source_type", r.source_type},
                       {"display_text", r.display_text},
                       {"heading_context", r.heading_context},
                       {"score", r.score},
                       {"is_semantic", r.is_semantic}};
}

std::string buildMatchExpression(std::string_view query) {
    std::string unquoted;
    for (const char c : query)
        if (c != '"' && c != '\'') unquoted += c;
    // The words are used as views, so unquoted must stay alive and unchanged until the expression
    // is built.
    const auto words = splitWords(unquoted);

    if (words.size() == 1) {
        const auto characters = codePointViews(words.front());
        // The word abcd gives "abcd"* OR "ab"* OR "bc"* OR "cd"*. A word of two characters goes to
        // the loop below instead, as its only pair would be the word itself.
        if (characters.size() > 2) {
            std::string expression = prefixPhrase(words.front());
            for (std::size_t i = 0; i + 1 < characters.size(); ++i) {
                // Both characters are neighbouring views into the same word, so a view from the
                // start of the first with their two lengths covers the pair without a copy.
                const std::string_view pair(characters[i].data(),
                                            characters[i].size() + characters[i + 1].size());
                expression += " OR " + prefixPhrase(pair);
            }
            return expression;
        }
    }
    std::string expression;
    for (const std::string_view word : words) {
        // A one-byte word (a Latin letter, a digit, a sign) matches nearly everything; a Hangul syllable
        // (three bytes) is kept.
        if (word.size() <= 1) continue;
        if (!expression.empty()) expression += " OR ";
        expression += prefixPhrase(word);
    }
    // Still empty when each word was a single byte; keywordCandidates then returns no hits without
    // a query.
    return expression;
}

std::string queryCacheKey(std::string_view query) {
    // Letter case is folded for ASCII only: Korean has none, and a missed fold only costs one more
    // request to the model server.
    return text::asciiLower(trimSpaces(query));
}

std::vector<scored> keywordCandidates(Database& db, const ChunkCache& cache,
                                      const std::string& matchExpression) {
    std::vector<scored> hits;
    if (matchExpression.empty()) return hits;
    // The cache knows its chunks by row: each hit's chunk id is looked up in rag_chunks, only for the
    // rows the limit lets through.
    auto rows = db.prepare("SELECT rank, (SELECT c.rowid FROM rag_chunks c WHERE c.id = rag_fts.chunk_id) "
                           "FROM rag_fts WHERE rag_fts MATCH ? ORDER BY rank LIMIT ?",
                           matchExpression, static_cast<std::int64_t>(kMaxKeywordRows));
    if (!rows) {
        logLine("[RAG] keyword search refused: {}", rows.error().message);
        return hits;
    }
    for (;;) {
        const auto more = rows->step();
        if (!more) {
            logLine("[RAG] keyword search failed: {}", more.error().message);
            // The hits read so far are dropped, so a partial ranking is never fused.
            return {};
        }
        if (!*more) break;
        // No chunk row, or one this generation lacks: indexed or removed meanwhile.
        const auto index = rows->isNull(1) ? std::nullopt : cache.find(rows->int64(1));
        if (!index) continue;
        // FTS5 ranks are negative for matches, and the better match is the lower one. The absolute
        // value turns -7.2 into 7.2, so that a larger bm25 is better, as the sort below expects.
        hits.push_back({*index, std::abs(rows->real(0)), 0, 0});
    }
    std::stable_sort(hits.begin(), hits.end(),
                     [](const scored& a, const scored& b) { return a.bm25 > b.bm25; });
    return hits;
}

std::vector<scored> semanticCandidates(const ChunkCache& cache, std::span<const float> query) {
    std::vector<scored> hits;
    // The norm depends on the question alone, so it is computed once, before the scan.
    const double queryNorm = std::sqrt(dotProduct(query.data(), query.data(), query.size()));
    cache.scan(query, queryNorm, [&](std::size_t i, double similarity) {
        // A similarity that is no number (a vector holding one) fails this test too.
        if (similarity >= kMinSimilarity) hits.push_back({i, 0, similarity, 0});
    });
    std::stable_sort(hits.begin(), hits.end(),
                     [](const scored& a, const scored& b) { return a.sem > b.sem; });
    return hits;
}

std::vector<scored> fuseRankings(const std::vector<scored>& keyword, const std::vector<scored>& semantic) {
    std::vector<scored> fused;
    // Maps a chunk's cache position to its place in fused, so a chunk found by both searches gets
    // one entry that collects both scores.
    std::unordered_map<std::size_t, std::size_t> position;
    const auto add = [&](const std::vector<scored>& ranking, double weight, bool isKeyword) {
        const std::size_t n = std::min(ranking.size(), kFusedPerRanking);
        for (std::size_t r = 0; r < n; ++r) {
            const scored& hit = ranking[r];
            // fused.size() is the place the push_back below will fill, so a new key and its entry
            // must be added together.
            auto [it, added] = position.try_emplace(hit.index, fused.size());
            if (added) fused.push_back({hit.index, 0, 0, 0});
            scored& entry = fused[it->second];
            if (isKeyword)
                entry.bm25 = hit.bm25;
            else
                entry.sem = hit.sem;
            // r counts from 0, so the top keyword hit adds 1.3/61 = 0.0213 and the top semantic
            // hit 1/61 = 0.0164; a chunk leading both gets 0.0377. A keyword-only chunk stays
            // ahead of the best semantic-only one down to 19th place (1.3/79 = 0.01646 against
            // 0.01639).
            entry.fusionScore += weight / (static_cast<double>(r) + kRankOffset);
        }
    };
    add(keyword, kKeywordWeight, true);
    add(semantic, kSemanticWeight, false);
    std::stable_sort(fused.begin(), fused.end(),
                     [](const scored& a, const scored& b) { return a.fusionScore > b.fusionScore; });
    return fused;
}

// Values out of range are not clamped: 11 gives 5, not 10, and so do 0 and negative numbers.
std::size_t resultCount(std::int64_t topK) {
    return topK >= 1 && topK <= 10 ? static_cast<std::size_t>(topK) : 5;
}

ChunkTextReader storedChunkTexts(Database& db) {
    auto statement = db.prepare("SELECT doc_id, doc_title, source_type, display_text, heading_context FROM "
                                "rag_chunks WHERE rowid = ?");
    if (!statement) {
        logLine("[RAG] reading the hits failed: {}", statement.error().message);
        // This reader finds nothing, so selectResults skips each hit and the search ends with an
        // empty list instead of an error.
        return [](std::int64_t) { return std::optional<chunkTexts>(); };
    }
    // std::function needs a callable it can copy, so the statement sits behind a shared pointer.
    // Copies of the reader share that one statement, so their calls must not overlap.
    auto shared = std::make_shared<Statement>(std::move(*statement));
    return [shared](std::int64_t rowid) -> std::optional<chunkTexts> {
        Statement& row = *shared;
        // The inner lambda catches the early returns of MV_TRY_STATUS, so a failure ends up in
        // found and can be logged. The reset comes first because SQLite refuses to bind parameters
        // on a statement that is still being stepped.
        const auto found = [&]() -> Result<bool> {
            MV_TRY_STATUS(row.reset());
            MV_TRY_STATUS(row.bind(1, rowid));
            return row.step();
        }();
        if (!found) {
            logLine("[RAG] reading a hit failed: {}", found.error().message);
            return std::nullopt;
        }
        if (!*found) return std::nullopt;
        // The column order of the SELECT above must match the field order of chunkTexts.
        return chunkTexts{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)};
    };
}

std::vector<RAGSearchResult> selectResults(const ChunkCache& cache, const std::vector<scored>& fused,
                                           std::int64_t topK, bool isSemantic, const ChunkTextReader& read) {
    const std::size_t wanted = resultCount(topK);
    std::vector<RAGSearchResult> results;
    std::map<std::string, std::size_t, std::less<>> perTitle;
    for (const scored& hit : fused) {
        if (results.size() >= wanted) break;
        auto chunk = read(cache.rowid(hit.index));
        // A chunk whose row is gone does not count towards the wanted number; the next one in
        // fused order takes its place.
        if (!chunk) continue;
        // Counted by title and not by document id, so two documents with the same title share the
        // limit of three. A fourth chunk is passed over and the walk goes on.
        std::size_t& taken = perTitle[chunk->docTitle];
        if (taken >= kMaxPerTitle) continue;
        ++taken;
        std::string display = std::move(chunk->displayText);
        // This compares the heading and the title, so it must run before both are moved into the
        // result. Heading "Setup" under title "Guide" puts "[Setup]" on a line above the text.
        if (!chunk->headingContext.empty() && chunk->headingContext != chunk->docTitle)
            display = "[" + chunk->headingContext + "]\n" + display;
        results.push_back({std::move(chunk->docID), std::move(chunk->docTitle), std::move(chunk->sourceType),
                           std::move(display), std::move(chunk->headingContext), hit.fusionScore,
                           isSemantic});
    }
    return results;
}

Result<std::vector<RAGSearchResult>> SearchKnowledge(App& app, std::string_view query, std::int64_t topK) {
    const auto rag = app.knowledgeIndex();
    if (!rag) return fail(kNoEngine);

    // The shared pointer keeps this generation alive during the search, even if indexing publishes
    // a newer one meanwhile.
    auto cache = rag->cachedChunks();
    if (cache->empty()) {
        // Emptied (or never filled) while the store holds chunks: fill it before answering.
        const auto stored = rag->db->scalar<std::int64_t>("SELECT COUNT(*) FROM rag_chunks");
        if (stored && stored->value_or(0) > 0) {
            warmUpRAGCache(app);
            // Reloading publishes a new generation and leaves the one held here empty, so it has
            // to be fetched again.
            cache = rag->cachedChunks();
        }
        if (cache->empty()) return std::vector<RAGSearchResult>{};
    }

    const auto keyword = keywordCandidates(*rag->db, *cache, buildMatchExpression(query));
    const auto vector = queryVector(*rag, query);
    const auto semantic = vector ? semanticCandidates(*cache, *vector) : std::vector<scored>{};
    // The flag tells whether a vector was available, so it is true even when no chunk reached the
    // similarity limit and the hits come from keywords alone.
    return selectResults(*cache, fuseRankings(keyword, semantic), topK, vector.has_value(),
                         storedChunkTexts(*rag->db));
}

}  // namespace mv::knowledge
