// The parts of the hybrid search that need no store: the full-text expression, the similarity scan, the
// rank fusion and the choice of hits.
#include "knowledge/knowledge_search.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "knowledge/embeddings.hpp"

namespace mv::knowledge {
namespace {

cachedChunk chunkOf(const std::string& docID, const std::string& title, int index,
                    const std::string& heading = "") {
    return {docID + "_" + std::to_string(index),     docID,  title, "text", index,
            "본문 " + docID + std::to_string(index), heading};
}

// A cache of `docs` documents with `perDoc` chunks each, document d titled "제목d", no vectors.
std::shared_ptr<const ChunkCache> plainCache(int docs, int perDoc) {
    std::vector<LoadedDocument> loaded;
    for (int d = 0; d < docs; ++d) {
        LoadedDocument doc{"d" + std::to_string(d), {}, {}, {}};
        for (int i = 0; i < perDoc; ++i) doc.add(chunkOf(doc.docID, "제목" + std::to_string(d), i), {});
        loaded.push_back(std::move(doc));
    }
    return ChunkCache::fromDocuments(std::move(loaded));
}

std::vector<scored> ranking(std::initializer_list<std::size_t> indexes) {
    std::vector<scored> out;
    for (const std::size_t i : indexes) out.push_back({i, 1, 1, 0});
    return out;
}

TEST(MatchExpression, BuiltFromTheQuestionAsTyped) {
    const std::pair<const char*, const char*> cases[] = {
        {"초과근무", R"("초과근무"* OR "초과"* OR "과근"* OR "근무"*)"},
        {"  연수\u3000", R"("연수"*)"},  // one word of two characters: no pairs
        {"학", R"("학"*)"},              // a single syllable is three bytes and stays
        {"초과 근무 수당", R"("초과"* OR "근무"* OR "수당"*)"},
        {"a 학 b1 ?", R"("학"* OR "b1"*)"},  // one-byte words are left out
        {"\"초과'근무\"", R"("초과근무"* OR "초과"* OR "과근"* OR "근무"*)"},
        {"abc", R"("abc"* OR "ab"* OR "bc"*)"},
        {"x", ""},
        {"\"' \"", ""},
        {"", ""},
        // FTS syntax inside a word stays literal text of a quoted phrase.
        {"NEAR(a* b) OR", R"x("NEAR(a*"* OR "b)"* OR "OR"*)x"},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(buildMatchExpression(query), expected) << query;
}

TEST(QueryCacheKey, TrimsAndFoldsCase) {
    EXPECT_EQ(queryCacheKey("  NEIS 입력 방법\n"), "neis 입력 방법");
    EXPECT_EQ(queryCacheKey("neis 입력 방법"), queryCacheKey(" NEIS 입력 방법 "));
}

TEST(Fusion, KeywordRank18BeatsSemanticRank0AndBothWaysAddUp) {
    // Keyword ranking: chunks 0..18; semantic ranking: chunk 19 first, then chunk 0.
    std::vector<scored> keyword;
    for (std::size_t i = 0; i <= 18; ++i) keyword.push_back({i, 100.0 - static_cast<double>(i), 0, 0});
    const auto fused = fuseRankings(keyword, ranking({19, 0}));

    ASSERT_EQ(fused.size(), 20u);
    EXPECT_EQ(fused.front().index, 0u);
    EXPECT_DOUBLE_EQ(fused.front().fusionScore, 1.3 / 61 + 1.0 / 62);
    const auto position = [&](std::size_t index) {
        for (std::size_t p = 0; p < fused.size(); ++p)
            if (fused[p].index == index) return p;
        return fused.size();
    };
    EXPECT_LT(position(18), position(19)) << "1.3/79 is more than 1.0/61";
    EXPECT_EQ(position(19), 19u);

    // The highest possible score: first in both rankings.
    const auto best = fuseRankings(ranking({7}), ranking({7}));
    ASSERT_EQ(best.size(), 1u);
    EXPECT_DOUBLE_EQ(best[0].fusionScore, 1.3 / 61 + 1.0 / 61);
}

TEST(Fusion, OnlyTheFirst50OfEachRankingCount) {
    std::vector<scored> keyword;
    for (std::size_t i = 0; i < 60; ++i) keyword.push_back({i, 1, 0, 0});
    EXPECT_EQ(fuseRankings(keyword, {}).size(), 50u);
}

TEST(SelectResults, TopKOutsideOneToTenGivesFive) {
    const auto cache = plainCache(20, 1);
    std::vector<scored> fused;
    for (std::size_t i = 0; i < 20; ++i) fused.push_back({i, 0, 0, 1.0 / static_cast<double>(i + 1)});
    const std::pair<std::int64_t, std::size_t> cases[] = {{0, 5}, {11, 5}, {-1, 5}, {1, 1}, {3, 3}, {10, 10}};
    for (const auto& [topK, count] : cases)
        EXPECT_EQ(selectResults(*cache, fused, topK, false).size(), count) << topK;
}

TEST(SelectResults, AtMostThreePerTitleSharedByDocumentsOfOneTitle) {
    std::vector<LoadedDocument> docs;
    LoadedDocument a{"a", {}, {}, {}};
    for (int i = 0; i < 4; ++i) a.add(chunkOf("a", "학사 규정", i), {});
    LoadedDocument twin{"twin", {}, {}, {}};
    twin.add(chunkOf("twin", "학사 규정", 0), {});
    LoadedDocument other{"b", {}, {}, {}};
    other.add(chunkOf("b", "복무 지침", 0), {});
    docs.push_back(std::move(a));
    docs.push_back(std::move(twin));
    docs.push_back(std::move(other));
    const auto cache = ChunkCache::fromDocuments(std::move(docs));

    // Fused order: the four chunks of "a", the twin, then "b".
    std::vector<scored> fused;
    for (std::size_t i = 0; i < 6; ++i) fused.push_back({i, 0, 0, 1.0 - 0.1 * static_cast<double>(i)});
    const auto results = selectResults(*cache, fused, 5, true);
    ASSERT_EQ(results.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)].doc_id, "a");
    EXPECT_EQ(results[3].doc_id, "b");
    for (const auto& r : results) EXPECT_TRUE(r.is_semantic);
}

TEST(SelectResults, HeadingLineShownOnlyWhenItSaysMoreThanTheTitle) {
    LoadedDocument doc{"d", {}, {}, {}};
    doc.add(chunkOf("d", "복무 규정", 0, "복무 규정"), {});
    doc.add(chunkOf("d", "복무 규정", 1, "복무 규정 > 초과근무"), {});
    doc.add(chunkOf("d", "복무 규정", 2, ""), {});
    std::vector<LoadedDocument> docs;
    docs.push_back(std::move(doc));
    const auto cache = ChunkCache::fromDocuments(std::move(docs));

    const auto results = selectResults(*cache, {{0, 0, 0, 3}, {1, 0, 0, 2}, {2, 0, 0, 1}}, 5, false);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].display_text, "본문 d0");
    EXPECT_EQ(results[1].display_text, "[복무 규정 > 초과근무]\n본문 d1");
    EXPECT_EQ(results[1].heading_context, "복무 규정 > 초과근무");
    EXPECT_EQ(results[2].display_text, "본문 d2");

    const nlohmann::json j = results[1];
    for (const char* key :
         {"doc_id", "doc_title", "source_type", "display_text", "heading_context", "score", "is_semantic"})
        EXPECT_TRUE(j.contains(key)) << key;
}

TEST(SemanticCandidates, SimilarityOfAtLeast045OfTheSameLength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> vector;
        bool found;
    };
    // Against the query (1, 0): cosine 1, 0.5, about 0.447, 0, -1; another length; zero; not a number.
    const Case cases[] = {
        {{2, 0}, true},   {{1, std::sqrt(3.0f)}, true}, {{1, 2}, false}, {{0, 1}, false},
        {{-1, 0}, false}, {{1, 0, 0}, false},           {{0, 0}, false}, {{nan, 1}, false},
    };
    LoadedDocument doc{"d", {}, {}, {}};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        doc.add(chunkOf("d", "t", static_cast<int>(i)), cases[i].vector);
    std::vector<LoadedDocument> docs;
    docs.push_back(std::move(doc));
    const auto cache = ChunkCache::fromDocuments(std::move(docs));

    const std::vector<float> query{1, 0};
    const auto hits = semanticCandidates(*cache, query);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].index, 0u);
    EXPECT_NEAR(hits[0].sem, 1.0, 1e-6);
    EXPECT_EQ(hits[1].index, 1u);
    EXPECT_NEAR(hits[1].sem, 0.5, 1e-6);
}

TEST(CosineSim, MatchesTheDefinition) {
    struct Case {
        std::vector<double> a, b;
        double expected;
    };
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1}, {{1, 0}, {0, 1}, 0},
        {{1, 0}, {-1, 0}, -1},     {{1, 1}, {1, 0}, 1 / std::sqrt(2.0)},
        {{1, 2}, {1, 2, 3}, 0},  // another model's vector never matches
        {{0, 0}, {1, 1}, 0},       {{}, {}, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(cosineSim(c.a, c.b), c.expected, 1e-12);
}

TEST(StoredEmbedding, ShortestTextReadsBackAndBadTextGivesNoVector) {
    const std::vector<double> v{0.1, -0.25, 1e-7, 3, 0.123456789012345};
    const std::string text = encodeEmbedding(v);
    EXPECT_EQ(text, "[0.1,-0.25,1e-07,3,0.123456789012345]");
    const auto parsed = nlohmann::json::parse(text).get<std::vector<double>>();
    EXPECT_EQ(parsed, v);

    std::vector<float> out;
    EXPECT_TRUE(decodeStoredEmbedding(" [ 0.5 , -1e2 ]\n", out));
    EXPECT_EQ(out, (std::vector<float>{0.5f, -100.0f}));
    EXPECT_TRUE(decodeStoredEmbedding("[]", out));
    EXPECT_TRUE(out.empty());
    for (const char* bad : {"", "[", "[1,]", "[1 2]", "[nan]", "[1]x", "{\"a\":1}", "[\"1\"]", "[null]"}) {
        EXPECT_FALSE(decodeStoredEmbedding(bad, out)) << bad;
        EXPECT_TRUE(out.empty()) << bad;
    }
}

TEST(ChunkCacheGenerations, ReplacingDocumentsKeepsEveryVectorRight) {
    // Vectors of 768 floats whose values name their document and round, so a vector copied from the wrong
    // place shows. Enough rounds to outgrow the array more than once.
    constexpr std::size_t dim = 768;
    const auto vectorFor = [&](int doc, int round, int chunk) {
        return std::vector<float>(dim, static_cast<float>(doc * 100000 + round * 10 + chunk));
    };
    const auto document = [&](int doc, int round, int chunks) {
        LoadedDocument d{"doc" + std::to_string(doc), {}, {}, {}};
        for (int c = 0; c < chunks; ++c) d.add(chunkOf(d.docID, "t", c), vectorFor(doc, round, c));
        return d;
    };
    std::vector<LoadedDocument> initial;
    for (int doc = 0; doc < 3; ++doc) initial.push_back(document(doc, 0, 2));
    auto cache = ChunkCache::fromDocuments(std::move(initial));
    const auto first = cache;  // an older generation that a search may still hold

    std::vector<int> roundOf{0, 0, 0, -1};
    for (int round = 1; round <= 120; ++round) {
        const int doc = round % 4;  // doc3 appears, and doc0..doc2 are replaced in turn
        cache = cache->withDocument("doc" + std::to_string(doc), document(doc, round, 2));
        roundOf[static_cast<std::size_t>(doc)] = round;
        if (round == 60) {
            cache = cache->withDocument("doc1", std::nullopt);
            roundOf[1] = -1;
        }
    }
    std::size_t expectedChunks = 0;
    for (const int r : roundOf) expectedChunks += r >= 0 ? 2 : 0;
    ASSERT_EQ(cache->size(), expectedChunks);
    for (std::size_t i = 0; i < cache->size(); ++i) {
        const cachedChunk& chunk = cache->chunk(i);
        const int doc = chunk.docID.back() - '0';
        const auto expected =
            vectorFor(doc, roundOf[static_cast<std::size_t>(doc)], static_cast<int>(chunk.chunkIndex));
        const auto got = cache->embedding(i);
        ASSERT_EQ(std::vector<float>(got.begin(), got.end()), expected) << chunk.id;
        EXPECT_EQ(cache->find(chunk.id), i);
    }
    EXPECT_FALSE(cache->find("doc1_9"));
    EXPECT_FALSE(ChunkCache().find("doc0_0"));
    // The old generation still reads its own vectors.
    ASSERT_EQ(first->size(), 6u);
    for (std::size_t i = 0; i < first->size(); ++i) {
        const auto got = first->embedding(i);
        const int doc = first->chunk(i).docID.back() - '0';
        EXPECT_EQ(got[0], vectorFor(doc, 0, static_cast<int>(first->chunk(i).chunkIndex))[0]);
    }
}

TEST(QueryEmbeddingCache, The201stQuestionEvictsTheFirstInserted) {
    queryEmbCache cache(200);
    for (int i = 0; i < 200; ++i) cache.set("q" + std::to_string(i), {static_cast<float>(i)});
    ASSERT_TRUE(cache.get("q0"));  // a lookup does not renew it
    cache.set("q0", {-1});         // nor does storing it again
    cache.set("q200", {200});
    EXPECT_FALSE(cache.get("q0"));
    EXPECT_TRUE(cache.get("q1"));
    EXPECT_TRUE(cache.get("q200"));
}

}  // namespace
}  // namespace mv::knowledge
