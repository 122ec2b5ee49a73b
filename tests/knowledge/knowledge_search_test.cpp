// The parts of the hybrid search that need no store: the full-text expression, the similarity scan, the
// rank fusion and the choice of hits.
#include "knowledge/knowledge_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "knowledge/embeddings.hpp"

namespace mv::knowledge {
namespace {

// Chunk texts by rowid, standing in for the store; rowids are handed out from 1 in the order of adding.
struct TextTable {
    std::map<std::int64_t, chunkTexts> rows;

    // The rowid is the row count plus one, so it is unique only while nothing has been erased:
    // with rows 1 to 3 and row 2 gone, the next add would overwrite row 3. The text carries the
    // document id and rowid, so chunk 1 of "d" reads "본문 d1" and results can be told apart.
    std::int64_t add(const std::string& docID, const std::string& title, const std::string& heading = "") {
        const auto rowid = static_cast<std::int64_t>(rows.size()) + 1;
        rows[rowid] = {docID, title, "text", "본문 " + docID + std::to_string(rowid), heading};
        return rowid;
    }
    // The returned function keeps a pointer to this table, so the table must outlive it, and a row
    // erased later is seen as missing. The nullopt stands for a chunk that is in the cache but no
    // longer in the store.
    ChunkTextReader reader() const {
        return [this](std::int64_t rowid) -> std::optional<chunkTexts> {
            const auto it = rows.find(rowid);
            if (it == rows.end()) return std::nullopt;
            return it->second;
        };
    }
};

// A cache of `docs` documents with `perDoc` chunks each, document d titled "제목d", no vectors.
std::shared_ptr<const ChunkCache> plainCache(TextTable& texts, int docs, int perDoc) {
    // Documents enter the cache in the order of this vector. With one chunk each, cache index i is
    // therefore document "d" followed by i, which the tests below use when they build hits by
    // index.
    std::vector<LoadedDocument> loaded;
    for (int d = 0; d < docs; ++d) {
        LoadedDocument doc{"d" + std::to_string(d), {}, {}, {}};
        for (int i = 0; i < perDoc; ++i) doc.add(texts.add(doc.docID, "제목" + std::to_string(d)), {});
        loaded.push_back(std::move(doc));
    }
    return ChunkCache::fromDocuments(std::move(loaded));
}

// The place in the list is the rank. All entries carry the same scores, so a fusion that went by
// score instead of position could not tell them apart.
std::vector<scored> ranking(std::initializer_list<std::size_t> indexes) {
    std::vector<scored> out;
    for (const std::size_t i : indexes) out.push_back({i, 1, 1, 0});
    return out;
}

TEST(MatchExpression, BuiltFromTheQuestionAsTyped) {
    // A question of one word gives the whole word and then, if it has more than two characters,
    // each pair of neighbours: "초과근무" adds "초과", "과근" and "근무". In a question of several words
    // each word stays whole, as the seven characters of "NEAR(a*" show. Quote marks are removed
    // and do not split a word. The last case needs the raw string delimiter x because its text
    // contains a parenthesis followed by a quote.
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
    // Only the ends are trimmed. Spaces between words stay in the key, so "초과 근무" and "초과근무" are
    // cached as two questions.
    EXPECT_EQ(queryCacheKey("  NEIS 입력 방법\n"), "neis 입력 방법");
    EXPECT_EQ(queryCacheKey("neis 입력 방법"), queryCacheKey(" NEIS 입력 방법 "));
}

TEST(Fusion, KeywordRank18BeatsSemanticRank0AndBothWaysAddUp) {
    // Keyword ranking: chunks 0..18; semantic ranking: chunk 19 first, then chunk 0.
    std::vector<scored> keyword;
    // Chunk i stands at keyword rank i, with scores falling from 100 to 82. Chunk 19 is left out
    // so that its only contribution comes from the semantic ranking.
    for (std::size_t i = 0; i <= 18; ++i) keyword.push_back({i, 100.0 - static_cast<double>(i), 0, 0});
    const auto fused = fuseRankings(keyword, ranking({19, 0}));

    ASSERT_EQ(fused.size(), 20u);
    EXPECT_EQ(fused.front().index, 0u);
    // A keyword hit adds 1.3 / (61 + rank) and a semantic hit 1.0 / (61 + rank), ranks counted
    // from 0. Chunk 0 is first by keyword and second by similarity: about 0.0213 + 0.0161 =
    // 0.0374.
    EXPECT_DOUBLE_EQ(fused.front().fusionScore, 1.3 / 61 + 1.0 / 62);
    // A chunk that was not fused gets the position past the end, 20 here, so the checks below also
    // fail when chunk 18 or chunk 19 is missing.
    const auto position = [&](std::size_t index) {
        for (std::size_t p = 0; p < fused.size(); ++p)
            if (fused[p].index == index) return p;
        return fused.size();
    };
    // The margin is narrow, about 0.01646 against 0.01639. A small change to the weight 1.3 or to
    // the constant 61 can turn this order round.
    EXPECT_LT(position(18), position(19)) << "1.3/79 is more than 1.0/61";
    EXPECT_EQ(position(19), 19u);

    // The highest possible score: first in both rankings.
    const auto best = fuseRankings(ranking({7}), ranking({7}));
    ASSERT_EQ(best.size(), 1u);
    // This comes to 2.3 / 61, about 0.0377. Scores are this small by design of the formula and are
    // not similarities between 0 and 1.
    EXPECT_DOUBLE_EQ(best[0].fusionScore, 1.3 / 61 + 1.0 / 61);
}

TEST(Fusion, OnlyTheFirst50OfEachRankingCount) {
    std::vector<scored> keyword;
    for (std::size_t i = 0; i < 60; ++i) keyword.push_back({i, 1, 0, 0});
    // The semantic ranking is empty, so the 50 is the keyword limit by itself. Two rankings
    // without a common chunk could still fuse to more than 50.
    EXPECT_EQ(fuseRankings(keyword, {}).size(), 50u);
}

TEST(SelectResults, TopKOutsideOneToTenGivesFive) {
    TextTable texts;
    // Each of the 20 documents has its own title, which keeps the limit per title from lowering
    // the counts checked here.
    const auto cache = plainCache(texts, 20, 1);
    std::vector<scored> fused;
    for (std::size_t i = 0; i < 20; ++i) fused.push_back({i, 0, 0, 1.0 / static_cast<double>(i + 1)});
    // The values 0 and 11 lie just outside the range, 1 and 10 are its ends. A value outside gives
    // 5 and is not moved to the nearest end, so 11 yields fewer hits than 10.
    const std::pair<std::int64_t, std::size_t> cases[] = {{0, 5}, {11, 5}, {-1, 5}, {1, 1}, {3, 3}, {10, 10}};
    for (const auto& [topK, count] : cases)
        EXPECT_EQ(selectResults(*cache, fused, topK, false, texts.reader()).size(), count) << topK;
}

// The limit counts titles, not document ids. "a" uses up the three places of its title, so its
// fourth chunk and the chunk of "twin" are both passed over.
TEST(SelectResults, AtMostThreePerTitleSharedByDocumentsOfOneTitle) {
    TextTable texts;
    std::vector<LoadedDocument> docs;
    LoadedDocument a{"a", {}, {}, {}};
    for (int i = 0; i < 4; ++i) a.add(texts.add("a", "학사 규정"), {});
    LoadedDocument twin{"twin", {}, {}, {}};
    twin.add(texts.add("twin", "학사 규정"), {});
    LoadedDocument other{"b", {}, {}, {}};
    other.add(texts.add("b", "복무 지침"), {});
    docs.push_back(std::move(a));
    docs.push_back(std::move(twin));
    docs.push_back(std::move(other));
    const auto cache = ChunkCache::fromDocuments(std::move(docs));

    // Fused order: the four chunks of "a", the twin, then "b".
    std::vector<scored> fused;
    // Scores fall from 1.0 to 0.5 in steps of 0.1. The indexes follow the order in which the
    // documents were added: 0 to 3 are "a", 4 is "twin" and 5 is "b".
    for (std::size_t i = 0; i < 6; ++i) fused.push_back({i, 0, 0, 1.0 - 0.1 * static_cast<double>(i)});
    const auto results = selectResults(*cache, fused, 5, true, texts.reader());
    // Five hits were asked for and six candidates exist, yet four come back: places freed by the
    // title limit are filled from later titles only, and never by going over the limit.
    ASSERT_EQ(results.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[static_cast<std::size_t>(i)].doc_id, "a");
    EXPECT_EQ(results[3].doc_id, "b");
    // The flag is the caller's argument copied to every hit. It describes the search as a whole,
    // not how a single chunk was found.
    for (const auto& r : results) EXPECT_TRUE(r.is_semantic);
}

TEST(SelectResults, HeadingLineShownOnlyWhenItSaysMoreThanTheTitle) {
    TextTable texts;
    LoadedDocument doc{"d", {}, {}, {}};
    // The three chunks cover a heading equal to the title, one that goes deeper and an empty one.
    // Only the second adds a line in brackets before the text.
    doc.add(texts.add("d", "복무 규정", "복무 규정"), {});
    doc.add(texts.add("d", "복무 규정", "복무 규정 > 초과근무"), {});
    doc.add(texts.add("d", "복무 규정", ""), {});
    std::vector<LoadedDocument> docs;
    docs.push_back(std::move(doc));
    const auto cache = ChunkCache::fromDocuments(std::move(docs));

    const auto results =
        selectResults(*cache, {{0, 0, 0, 3}, {1, 0, 0, 2}, {2, 0, 0, 1}}, 5, false, texts.reader());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].display_text, "본문 d1");
    EXPECT_EQ(results[1].display_text, "[복무 규정 > 초과근무]\n본문 d2");
    EXPECT_EQ(results[1].heading_context, "복무 규정 > 초과근무");
    EXPECT_EQ(results[2].display_text, "본문 d3");

    // The HTTP operation's results are read by these names, as the process test does, so renaming
    // a field here changes what callers receive.
    const nlohmann::json j = results[1];
    for (const char* key :
         {"doc_id", "doc_title", "source_type", "display_text", "heading_context", "score", "is_semantic"})
        EXPECT_TRUE(j.contains(key)) << key;
}

TEST(SemanticCandidates, SimilarityOfAtLeast045OfTheSameLength) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The accepted and refused neighbours of the limit are (1, √3) with 1/2 = 0.5 and (1, 2) with
    // 1/√5, about 0.447. The vector (2, 0) shows that length does not count, only direction.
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
    // Chunk i of the cache gets case i and rowid i + 1, so a hit's index names its case directly.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        doc.add(static_cast<std::int64_t>(i) + 1, cases[i].vector);
    std::vector<LoadedDocument> docs;
    docs.push_back(std::move(doc));
    const auto cache = ChunkCache::fromDocuments(std::move(docs));

    const std::vector<float> query{1, 0};
    const auto hits = semanticCandidates(*cache, query);
    // The flags in the table say which cases should be found, but the checks below spell the hits
    // out. A new accepted case needs both this count and the lines after it changed.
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
    // Different lengths, a zero vector and empty vectors all give 0 instead of an error or a
    // division by zero, so a caller can compare the result with a limit without testing the input
    // first.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 1}, {{1, 0}, {0, 1}, 0},
        {{1, 0}, {-1, 0}, -1},     {{1, 1}, {1, 0}, 1 / std::sqrt(2.0)},
        {{1, 2}, {1, 2, 3}, 0},  // another model's vector never matches
        {{0, 0}, {1, 1}, 0},       {{}, {}, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(cosineSim(c.a, c.b), c.expected, 1e-12);
}

TEST(SelectResults, HitWhoseRowIsGoneIsPassedOver) {
    TextTable texts;
    const auto cache = plainCache(texts, 3, 1);
    texts.rows.erase(cache->rowid(1));  // removed from the store since the generation was made
    const auto results =
        selectResults(*cache, {{0, 0, 0, 3}, {1, 0, 0, 2}, {2, 0, 0, 1}}, 5, false, texts.reader());
    // The missing row costs no place: the next hit moves up, and the answer holds two results
    // instead of one blank among three.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].doc_id, "d0");
    EXPECT_EQ(results[1].doc_id, "d2");
}

TEST(StoredVector, BinaryFormReadsBackBitForBit) {
    // The values include a negative zero, 1e-38f, which is below the smallest normal float, and
    // 3.4e38f, close to the largest. Each would show a form that goes through rounding or loses
    // the sign.
    const std::vector<float> v{0.1f, -0.25f, 1e-38f, 3.4e38f, -0.0f, 0.123456789f};
    const auto blob = encodeVectorBlob(v);
    ASSERT_EQ(blob.size(), 4 + v.size() * 4);
    // The header is the format version, little-endian; then each value little-endian.
    EXPECT_EQ(std::vector<std::byte>(blob.begin(), blob.begin() + 4),
              (std::vector<std::byte>{std::byte{1}, std::byte{0}, std::byte{0}, std::byte{0}}));
    // Bytes 8 to 11 hold the second value: 4 bytes of header plus 4 for the first float.
    EXPECT_EQ(std::vector<std::byte>(blob.begin() + 8, blob.begin() + 12),
              (std::vector<std::byte>{std::byte{0x00}, std::byte{0x00}, std::byte{0x80}, std::byte{0xBE}}))
        << "-0.25f is 0xBE800000";

    // The output starts with an old element, so the checks also show that decoding replaces the
    // content and does not append to it.
    std::vector<float> out{9};
    ASSERT_EQ(decodeStoredVector(blob, out), StoredForm::binary);
    ASSERT_EQ(out.size(), v.size());
    // Comparing bits matters for the negative zero, which compares equal to 0.0f as a float even
    // if its sign was lost.
    for (std::size_t i = 0; i < v.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(out[i]), std::bit_cast<std::uint32_t>(v[i])) << i;
    // An empty vector is stored as the header alone and reads back as valid. A blob of no bytes at
    // all is unreadable, as the next test shows.
    EXPECT_EQ(decodeStoredVector(encodeVectorBlob({}), out), StoredForm::binary);
    EXPECT_TRUE(out.empty());

    // A model's value that is no number is stored as 0, as the JSON form always wrote it.
    EXPECT_EQ(storedValues(std::vector<double>{0.5, std::nan(""), 0.1}), (std::vector<float>{0.5f, 0, 0.1f}));
}

TEST(StoredVector, JsonFormOfEarlierVersionsStillReadsAndDamagedFormsGiveNoVector) {
    const auto bytes = [](std::string_view text) {
        const auto b = std::as_bytes(std::span(text));
        return std::vector<std::byte>(b.begin(), b.end());
    };
    std::vector<float> out;
    EXPECT_EQ(decodeStoredVector(bytes(" [ 0.5 , -1e2 ]\n"), out), StoredForm::json);
    EXPECT_EQ(out, (std::vector<float>{0.5f, -100.0f}));
    // Each number becomes the float the search scans, as the cache always read it.
    EXPECT_EQ(decodeStoredVector(bytes("[0.1,0.123456789012345]"), out), StoredForm::json);
    EXPECT_EQ(out, (std::vector<float>{static_cast<float>(0.1), static_cast<float>(0.123456789012345)}));
    EXPECT_EQ(decodeStoredVector(bytes("[]"), out), StoredForm::json);
    EXPECT_TRUE(out.empty());

    auto otherVersion = encodeVectorBlob(std::vector<float>{1, 2});
    otherVersion[0] = std::byte{2};
    // Two floats take 12 bytes. With one removed, the 7 after the header are no whole number of
    // floats.
    auto cutShort = encodeVectorBlob(std::vector<float>{1, 2});
    cutShort.pop_back();
    const std::vector<std::vector<std::byte>> unreadable = {otherVersion,
                                                            cutShort,
                                                            {},
                                                            {std::byte{1}, std::byte{0}},
                                                            bytes("["),
                                                            bytes("[1,]"),
                                                            bytes("[1 2]"),
                                                            bytes("[nan]"),
                                                            bytes("[1]x"),
                                                            bytes("{\"a\":1}"),
                                                            bytes("[\"1\"]"),
                                                            bytes("[null]")};
    for (std::size_t i = 0; i < unreadable.size(); ++i) {
        // Refilled for each form, because the previous call emptied it and a decoder that left its
        // output alone would otherwise pass.
        out = {7};
        EXPECT_EQ(decodeStoredVector(unreadable[i], out), StoredForm::unreadable) << i;
        EXPECT_TRUE(out.empty()) << i;
    }
}

TEST(ChunkCacheGenerations, ReplacingDocumentsKeepsEveryVectorRight) {
    // Vectors of 768 floats whose values name their document, round and chunk, and rowids that do too,
    // so a vector copied from the wrong place shows. Enough rounds to outgrow the array more than once.
    constexpr std::size_t dim = 768;
    // Rounds reach 120, so round * 10 + chunk stays far below 100000 and no two documents share a
    // value. The largest value used, 301191, is below 2^24, so a float holds it exactly and can be
    // compared with the rowid.
    const auto value = [](int doc, int round, int chunk) { return doc * 100000 + round * 10 + chunk; };
    const auto document = [&](int doc, int round, int chunks) {
        LoadedDocument d{"doc" + std::to_string(doc), {}, {}, {}};
        for (int c = 0; c < chunks; ++c)
            d.add(value(doc, round, c), std::vector<float>(dim, static_cast<float>(value(doc, round, c))));
        return d;
    };
    std::vector<LoadedDocument> initial;
    for (int doc = 0; doc < 3; ++doc) initial.push_back(document(doc, 0, 2));
    auto cache = ChunkCache::fromDocuments(std::move(initial));
    const auto first = cache;  // an older generation that a search may still hold

    // The round each document was last written in, with -1 for a document that is absent. The
    // expected rows are computed from this after the loop.
    std::vector<int> roundOf{0, 0, 0, -1};
    for (int round = 1; round <= 120; ++round) {
        const int doc = round % 4;  // doc3 appears, and doc0..doc2 are replaced in turn
        cache = cache->withDocument("doc" + std::to_string(doc), document(doc, round, 2));
        roundOf[static_cast<std::size_t>(doc)] = round;
        // Round 60 has just replaced doc0. Taking out doc1 here tests removal amid the
        // replacements, and round 61 adds it again, since 61 % 4 is 1.
        if (round == 60) {
            cache = cache->withDocument("doc1", std::nullopt);
            roundOf[1] = -1;
        }
    }
    std::vector<std::string> expectedDocs;
    std::set<std::int64_t> expectedRows;
    for (int doc = 0; doc < 4; ++doc) {
        const int r = roundOf[static_cast<std::size_t>(doc)];
        if (r < 0) continue;
        expectedDocs.push_back("doc" + std::to_string(doc));
        for (int c = 0; c < 2; ++c) expectedRows.insert(value(doc, r, c));
    }
    auto docs = cache->documentIDs();
    std::sort(docs.begin(), docs.end());
    EXPECT_EQ(docs, expectedDocs);
    // Together with the check that each rowid is expected, the equal counts rule out rows left
    // over from replaced rounds.
    ASSERT_EQ(cache->size(), expectedRows.size());
    for (std::size_t i = 0; i < cache->size(); ++i) {
        const std::int64_t rowid = cache->rowid(i);
        EXPECT_TRUE(expectedRows.contains(rowid)) << rowid;
        const auto got = cache->embedding(i);
        // All 768 floats are compared, so a copy that is shifted or cut off partway shows as well
        // as one taken from the wrong chunk.
        ASSERT_EQ(std::vector<float>(got.begin(), got.end()),
                  std::vector<float>(dim, static_cast<float>(rowid)))
            << rowid;
        EXPECT_EQ(cache->find(rowid), i);
    }
    EXPECT_FALSE(cache->find(value(1, 59, 0)));
    EXPECT_FALSE(ChunkCache().find(1));
    // The old generation still reads its own vectors.
    ASSERT_EQ(first->size(), 6u);
    // The shared pointer in first keeps this generation alive through all the replacements. Its
    // vectors must not be overwritten by later ones, because a search may be reading them.
    for (std::size_t i = 0; i < first->size(); ++i)
        EXPECT_EQ(first->embedding(i)[0], static_cast<float>(first->rowid(i)));
}

TEST(QueryEmbeddingCache, The201stQuestionEvictsTheFirstInserted) {
    queryEmbCache cache(200);
    for (int i = 0; i < 200; ++i) cache.set("q" + std::to_string(i), {static_cast<float>(i)});
    // The cache is now exactly full. Both this lookup and the second store of "q0" leave its age
    // as it was, and the second store adds no entry, or "q1" would be gone too.
    ASSERT_TRUE(cache.get("q0"));  // a lookup does not renew it
    cache.set("q0", {-1});         // nor does storing it again
    cache.set("q200", {200});
    EXPECT_FALSE(cache.get("q0"));
    EXPECT_TRUE(cache.get("q1"));
    EXPECT_TRUE(cache.get("q200"));
}

}  // namespace
}  // namespace mv::knowledge
