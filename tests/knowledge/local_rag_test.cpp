// The knowledge store and index: schema and migration, indexing and re-indexing, failures of the model
// server and of the store, removal, emptying, the caches, and indexing while searches run.
#include "knowledge/local_rag.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "core/store/secure_db.hpp"
#include "knowledge/embeddings.hpp"
#include "knowledge/knowledge_fixture.hpp"
#include "knowledge/legacy_vectors.hpp"
#include "knowledge/markdown_chunks.hpp"

namespace mv::knowledge {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::KnowledgeIndexTest;

// Gives the first column of every row as text. The order is whatever the query yields, so a caller
// that compares several rows needs an ORDER BY.
std::vector<std::string> column(Database& db, const std::string& sql) {
    std::vector<std::string> out;
    auto rows = db.prepare(sql).value();
    while (rows.step().value()) out.push_back(rows.text(0));
    return out;
}

// Every stored vector's bytes by chunk id.
std::map<std::string, std::vector<std::byte>> storedVectors(Database& db) {
    // The map is keyed by chunk id, so two snapshots of the table compare equal whatever order the
    // rows come back in.
    std::map<std::string, std::vector<std::byte>> out;
    auto rows = db.prepare("SELECT chunk_id, embedding FROM rag_embeddings").value();
    while (rows.step().value()) out[rows.text(0)] = rows.blob(1);
    return out;
}

TEST_F(KnowledgeIndexTest, StoreLivesUnderAppDataWithTheSchemaAtV6) {
    EXPECT_EQ(db().path(), home.appData() / "marovinta" / "knowledge_rag.db");
    EXPECT_EQ(db().scalar<std::string>("SELECT value FROM rag_meta WHERE key = 'schema_version'").value(),
              "v6");
    EXPECT_EQ(db().scalar<std::string>("PRAGMA journal_mode").value(), "wal");
    for (const char* table : {"rag_chunks", "rag_embeddings", "rag_fts", "wiki_pages", "ontology_triples"})
        EXPECT_EQ(count(table), 0) << table;
}

TEST_F(KnowledgeIndexTest, IndexDocumentStoresChunksFullTextRowsAndVectors) {
    const std::string content = test::dutyRulesDoc();
    // The source type given here is stored as "file", which is checked below, so the column does
    // not hold the caller's word unchanged.
    index("doc1", "교원 복무 규정", content, "file_user_uploaded");

    // The expected chunks come from the same splitter with the sizes 400 and 100. If indexing is
    // given other sizes, these figures must change with it.
    const auto chunks = splitMarkdownChunks(content, "교원 복무 규정", 400, 100);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(count("rag_chunks"), 3);
    EXPECT_EQ(count("rag_fts"), 3);
    EXPECT_EQ(count("rag_embeddings"), 3);
    // A chunk's id is the document id, an underscore and the chunk's index from 0. Other tests
    // rely on this form when they name a chunk.
    EXPECT_EQ(column(db(), "SELECT id FROM rag_chunks ORDER BY chunk_index"),
              (std::vector<std::string>{"doc1_0", "doc1_1", "doc1_2"}));
    EXPECT_EQ(column(db(), "SELECT DISTINCT source_type FROM rag_chunks"), std::vector<std::string>{"file"});
    // The heading context starts with the document title and adds each heading level after " > ",
    // so the first chunk has the title alone.
    EXPECT_EQ(column(db(), "SELECT heading_context FROM rag_chunks ORDER BY chunk_index"),
              (std::vector<std::string>{"교원 복무 규정", "교원 복무 규정 > 초과근무",
                                        "교원 복무 규정 > 초과근무 > 수당 정산"}));
    EXPECT_EQ(column(db(), "SELECT chunk_text FROM rag_fts WHERE chunk_id = 'doc1_1'"),
              std::vector<std::string>{chunks[1].text});

    // The stored vector is the one the model server gave for the chunk's indexed text, in the binary form.
    EXPECT_EQ(storedVectors(db()).at("doc1_2"),
              encodeVectorBlob(
                  storedValues(test::FakeModelServer::vectorFor(chunks[2].text, test::kTestDimensions))));
    // One batch for the three chunks.
    ASSERT_EQ(server.requests("/api/embed").size(), 1u);
    const auto body = json::parse(server.requests("/api/embed")[0].body);
    EXPECT_EQ(body["model"], "nomic-embed-text");
    EXPECT_EQ(body["keep_alive"], "60m");
    EXPECT_EQ(body["input"].size(), 3u);

    EXPECT_EQ(GetIndexedDocIDs(app).value(), std::vector<std::string>{"doc1"});
    // The cache follows the store at once. No restart or search was needed for the new chunks to
    // appear in it.
    EXPECT_EQ(app.rag->cachedChunks()->size(), 3u);
}

TEST_F(KnowledgeIndexTest, IdenticalContentIsNotIndexedAgainButAnEditAnywhereIs) {
    // Longer than 3000 bytes, so the edit at the end lies beyond what the short hash reads.
    std::string content = test::dutyRulesDoc();
    // Whole sections are appended until the size is reached, so the content stays ordinary
    // Markdown and the splitter treats it like any document.
    while (content.size() < 3500)
        content += "\n## 부칙\n" + test::paragraph("이 규정은 공포한 날부터 시행하며 종전 규정은 폐지한다. ");
    index("doc1", "교원 복무 규정", content);
    // Rewriting the chunks would give them new rowids, so unchanged rowids are evidence that the
    // rows were left alone, not replaced by equal ones.
    const auto rowids = column(db(), "SELECT rowid FROM rag_chunks ORDER BY rowid");
    const auto embedCalls = server.requests("/api/embed").size();

    index("doc1", "바뀐 제목", content);  // same content: nothing happens, not even the title
    EXPECT_EQ(column(db(), "SELECT rowid FROM rag_chunks ORDER BY rowid"), rowids);
    EXPECT_EQ(server.requests("/api/embed").size(), embedCalls);
    EXPECT_EQ(column(db(), "SELECT DISTINCT doc_title FROM rag_chunks"),
              std::vector<std::string>{"교원 복무 규정"});

    const std::string edited =
        content + "\n## 개정 사항\n" +
        test::paragraph("원격 연수 이수 시간은 연간 육십 시간을 넘지 않도록 관리한다. ");
    // The premise of the test: the short hash cannot see the edit. If indexing compared only this
    // hash, the new section would never be stored.
    ASSERT_EQ(simpleHash(edited), simpleHash(content));
    index("doc1", "교원 복무 규정", edited);
    EXPECT_GT(server.requests("/api/embed").size(), embedCalls);
    EXPECT_TRUE(hasDoc(search("원격 연수"), "doc1"));
    // The document was replaced, and equal counts show that no full-text rows of the old version
    // stayed behind.
    EXPECT_EQ(count("rag_chunks"), count("rag_fts"));
}

TEST_F(KnowledgeIndexTest, WithoutModelServerChunksStayAndSearchUsesKeywords) {
    env.set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(test::unusedLoopbackPort()));
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    EXPECT_EQ(count("rag_chunks"), 3);
    EXPECT_EQ(count("rag_fts"), 3);
    // A missing model server does not fail the indexing. The document simply has no vectors, so
    // searches can reach it by words only.
    EXPECT_EQ(count("rag_embeddings"), 0);

    const auto results = search("초과근무");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].doc_id, "doc1");
    for (const auto& r : results) EXPECT_FALSE(r.is_semantic);
}

TEST_F(KnowledgeIndexTest, RefusedBatchIsEmbeddedOneTextAtATime) {
    test::RouteScript refused;
    // Only the batch route is refused. The route for single texts still answers, which lets
    // indexing fall back to it.
    refused.status = 500;
    server.script("/api/embed", refused);
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    // One request for each of the three chunks, and in the end all three have vectors, so a
    // refused batch costs requests but no data.
    EXPECT_EQ(server.requests("/api/embeddings").size(), 3u);
    EXPECT_EQ(count("rag_embeddings"), 3);
}

TEST_F(KnowledgeIndexTest, BatchAnsweredWithTooFewVectorsFailsAsAWhole) {
    std::vector<std::string> texts;
    // Of 64 texts only 63 get a vector. Which text was left out cannot be known, so pairing the
    // vectors with the texts in order could attach them to the wrong chunks.
    for (int i = 0; i < 64; ++i) texts.push_back("문장 " + std::to_string(i));
    json shortAnswer{{"embeddings", json::array()}};
    for (int i = 0; i < 63; ++i) shortAnswer["embeddings"].push_back({0.5, 0.5});
    test::RouteScript script;
    script.body = shortAnswer.dump();
    server.script("/api/embed", script);
    const auto batch = getLocalEmbeddingsBatch(nullptr, texts);
    ASSERT_FALSE(batch);
    EXPECT_EQ(batch.error().message, "embed count mismatch: want 64 got 63");

    test::RouteScript refused;
    refused.status = 404;
    server.script("/api/embed", refused);
    // A refused request is told apart from a short answer by its message, which carries the HTTP
    // status.
    EXPECT_EQ(getLocalEmbeddingsBatch(nullptr, texts).error().message, "embed API status 404");

    // The single request reads an error answer as no vector, not as a failure.
    test::RouteScript noModel;
    noModel.status = 404;
    noModel.body = R"({"error":"model \"nomic-embed-text\" not found"})";
    server.script("/api/embeddings", noModel);
    // Success with an empty vector means that no vector was obtained, so a caller must test for
    // emptiness as well as for an error.
    const auto single = getLocalEmbedding(nullptr, "질문");
    ASSERT_TRUE(single);
    EXPECT_TRUE(single->empty());
}

TEST_F(KnowledgeIndexTest, StoreThatRefusesRowsIsReportedAndTheOldVersionStays) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    // The trigger refuses only chunks that contain "원격". The others are accepted, so the failure
    // can come when part of the new version is already written, and that part must be undone.
    ASSERT_TRUE(
        db().exec("CREATE TRIGGER refuse BEFORE INSERT ON rag_chunks WHEN NEW.display_text LIKE '%원격%' "
                  "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;"));

    const std::string edited =
        test::dutyRulesDoc() + "\n## 원격 근무\n" +
        test::paragraph("원격 근무는 교육청 지침에 따라 학교장이 허가한 경우에만 할 수 있다. ");
    const auto indexed = IndexDocument(app, "doc1", "교원 복무 규정", "text", edited);
    ASSERT_FALSE(indexed);
    EXPECT_EQ(indexed.error().message, "failed to index document");

    // Three rows in each table are the old version complete. Had the old rows been removed outside
    // the failed transaction, or the new ones kept, these counts would differ.
    EXPECT_EQ(count("rag_chunks"), 3);
    EXPECT_EQ(count("rag_fts"), 3);
    EXPECT_EQ(count("rag_embeddings"), 3);
    EXPECT_TRUE(hasDoc(search("초과근무"), "doc1"));
    // The cache must match the store after a failure too, or searches would return hits whose rows
    // do not exist.
    EXPECT_EQ(app.rag->cachedChunks()->size(), 3u);

    // Once the store takes rows again, the same content is indexed (the failed attempt left no hash).
    ASSERT_TRUE(db().exec("DROP TRIGGER refuse"));
    index("doc1", "교원 복무 규정", edited);
    // The three old sections and the new one. A hash left by the failed attempt would make this
    // call count as unchanged content and leave three.
    EXPECT_EQ(count("rag_chunks"), 4);
}

TEST_F(KnowledgeIndexTest, DeleteRemovesTheDocumentAndItsStatusButNotItsWikiPages) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    index("doc2", "현장체험학습 안내", test::fieldTripDoc());
    // Both documents get a status, so the check below shows that only the deleted document's entry
    // goes.
    ASSERT_TRUE(db().run("INSERT INTO rag_meta (key, value) VALUES ('wiki_status_doc1', 'done'), "
                         "('wiki_status_doc2', 'done')"));
    ASSERT_TRUE(db().run("INSERT INTO wiki_pages (id, topic, content, source_doc_ids) VALUES ('wiki_1', "
                         "'복무', '...', '[\"doc1\"]')"));

    ASSERT_TRUE(DeleteDocumentIndex(app, "doc1"));
    EXPECT_EQ(GetIndexedDocIDs(app).value(), std::vector<std::string>{"doc2"});
    EXPECT_EQ(column(db(), "SELECT key FROM rag_meta WHERE key LIKE 'wiki_status_%'"),
              std::vector<std::string>{"wiki_status_doc2"});
    EXPECT_EQ(count("wiki_pages"), 1);
    // Chunks, full-text rows and vectors are removed together. A row left in one of the tables
    // would make these counts differ.
    EXPECT_EQ(count("rag_fts"), count("rag_chunks"));
    EXPECT_EQ(count("rag_embeddings"), count("rag_chunks"));
    EXPECT_FALSE(hasDoc(search("초과근무"), "doc1"));
    // Deleting is not an error when the id is unknown, so a caller need not ask first whether a
    // document was indexed.
    EXPECT_TRUE(DeleteDocumentIndex(app, "never-indexed"));
}

TEST_F(KnowledgeIndexTest, ClearingLocalDataEmptiesTheIndexAndKeepsTriplesAndStatuses) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    ASSERT_TRUE(db().run("INSERT INTO rag_meta (key, value) VALUES ('wiki_status_doc1', 'done')"));
    ASSERT_TRUE(db().run("INSERT INTO wiki_pages (id, topic, content) VALUES ('wiki_1', '복무', '...')"));
    ASSERT_TRUE(db().run("INSERT INTO ontology_triples (subject, predicate, object, wiki_id) VALUES "
                         "('초과근무', '필요', '승인', 'wiki_1')"));
    const auto question = search("초과근무");  // leaves its vector in the question cache
    ASSERT_FALSE(question.empty());

    ASSERT_TRUE(ClearAllLocalData(app));  // the main store's wipe reaches the index through its hook
    for (const char* table : {"rag_chunks", "rag_fts", "rag_embeddings", "wiki_pages"})
        EXPECT_EQ(count(table), 0) << table;
    // The triple stays although the wiki page it names was removed, so after clearing, a wiki_id
    // may point to no page.
    EXPECT_EQ(count("ontology_triples"), 1);
    // The two entries left are the schema version and the wiki status. Without the version the
    // next opening would treat the store as one to start empty.
    EXPECT_EQ(count("rag_meta"), 2);
    EXPECT_TRUE(app.rag->cachedChunks()->empty());
    EXPECT_TRUE(search("초과근무").empty());
    // A question's vector depends on its text and not on the documents, so it stays valid when the
    // index is emptied.
    EXPECT_TRUE(app.rag->embCache.get("초과근무").has_value());
}

TEST_F(KnowledgeIndexTest, SemanticHitsComeFromTheCachedVectorsAfterARestart) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    index("doc2", "현장체험학습 안내", test::fieldTripDoc());
    const auto chunks = splitMarkdownChunks(test::fieldTripDoc(), "현장체험학습 안내", 400, 100);

    // A second engine on the same store plays the restarted program. It starts with its own empty
    // caches and fills the chunk cache from disk: three chunks of doc1 and two of doc2.
    App restarted;
    ASSERT_TRUE(initLocalRAG(restarted));
    ASSERT_EQ(restarted.rag->cachedChunks()->size(), 5u);
    // A question whose words match nothing, but whose vector is that of the safety chunk.
    const auto vector = test::FakeModelServer::vectorFor(chunks[1].text, test::kTestDimensions);
    // The vector is stored under the trimmed, lower-case key, the form into which the search turns
    // "ZZ qq ". Under any other spelling it would not be found.
    restarted.rag->embCache.set("zz qq", std::vector<float>(vector.begin(), vector.end()));
    const auto results = SearchKnowledge(restarted, "ZZ qq ", 5).value();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].doc_id, "doc2");
    EXPECT_EQ(results[0].heading_context, "현장체험학습 안내 > 안전 교육");
    EXPECT_TRUE(results[0].is_semantic);
    // The chunk is first by similarity and absent from the keyword ranking, so only 1.0 / (61 + 0)
    // counts, about 0.0164.
    EXPECT_DOUBLE_EQ(results[0].score, 1.0 / 61);
    // The question was answered without asking for its vector, which shows that the entry placed
    // in the cache was the one used.
    EXPECT_TRUE(server.requests("/api/embeddings").empty());
}

TEST_F(KnowledgeIndexTest, SameQuestionReusesItsVectorWhateverCaseAndSpaces) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    for (const char* question : {"NEIS 초과근무", "  neis 초과근무 ", "Neis 초과근무"}) {
        const auto results = search(question);
        ASSERT_FALSE(results.empty()) << question;
        EXPECT_TRUE(results[0].is_semantic);
    }
    const auto asked = server.requests("/api/embeddings");
    ASSERT_EQ(asked.size(), 1u);
    // The server receives the question with its letters as typed. Only the cache key is
    // lower-cased, so the first spelling decides the vector for all three.
    EXPECT_EQ(json::parse(asked[0].body)["prompt"], "NEIS 초과근무");
}

TEST_F(KnowledgeIndexTest, EmptyCacheIsRefilledWhenTheStoreHoldsChunks) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    // The callback does nothing, so the rows in the store remain while the cache is dropped. The
    // next search has to notice the difference and load them again.
    app.rag->clearWith([] {});  // the cache alone is emptied
    EXPECT_TRUE(hasDoc(search("초과근무"), "doc1"));
    EXPECT_EQ(app.rag->cachedChunks()->size(), 3u);
}

TEST_F(KnowledgeIndexTest, DocumentIndexedDuringASearchIsFoundByTheNextSearch) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    test::RouteScript slow;
    // The delay applies to the route for single texts, which the question uses. Indexing sends its
    // chunks to the batch route and so can finish while the search still waits.
    slow.delay = 400ms;
    server.script("/api/embeddings", slow);

    std::atomic<bool> searching{true};
    std::thread first([&] {
        (void)SearchKnowledge(app, "현장체험학습", 5);  // holds its cache generation while it waits
        searching = false;
    });
    // Gives the search time to start and reach its request. If the machine is so slow that the
    // timing fails, the check on searching below says so.
    std::this_thread::sleep_for(50ms);
    index("doc2", "현장체험학습 안내", test::fieldTripDoc());
    EXPECT_TRUE(searching) << "the search was meant to be still running";
    // The thread uses app and searching by reference, so it must end before the test goes on to
    // remove the script and return.
    first.join();
    server.clearScripts();

    EXPECT_TRUE(hasDoc(search("현장체험학습"), "doc2"));
}

TEST_F(KnowledgeIndexTest, ConcurrentIndexingLosesNoDocumentFromTheCache) {
    // Each call's cache update reads the store after its own write; run together, none may put back a
    // generation that lacks another's document.
    constexpr int kDocs = 12;
    std::vector<std::thread> writers;
    for (int i = 0; i < kDocs; ++i) {
        writers.emplace_back([&, i] {
            // The syllable after the number keeps "고유어1번" from being the start of "고유어10번", which
            // matters because words are matched by their beginning.
            const std::string word = "고유어" + std::to_string(i) + "번";
            const auto indexed =
                IndexDocument(app, "doc" + std::to_string(i), "문서 " + std::to_string(i), "text",
                              test::paragraph(word + " 항목은 학교 운영 위원회에서 심의한 뒤 시행한다. ", 3));
            EXPECT_TRUE(indexed) << (indexed ? "" : indexed.error().message);
        });
    }
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) (void)SearchKnowledge(app, "학교 운영", 5);
    });
    for (auto& w : writers) w.join();
    // Set only after every writer has finished, so searches overlap the whole of the indexing. The
    // reader is then joined before the cache is examined.
    done = true;
    reader.join();

    const auto cache = app.rag->cachedChunks();
    const auto ids = cache->documentIDs();
    // The ids are put in a set, so a document listed twice cannot make up for one that is missing.
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), static_cast<std::size_t>(kDocs));
    // Equal numbers of cached and stored chunks show that no chunk was lost and none was loaded
    // twice.
    EXPECT_EQ(static_cast<std::int64_t>(cache->size()), count("rag_chunks"));
    for (int i = 0; i < kDocs; ++i)
        EXPECT_TRUE(hasDoc(search("고유어" + std::to_string(i) + "번"), "doc" + std::to_string(i))) << i;
}

TEST_F(KnowledgeIndexTest, OverlappingCacheUpdatesNeverPutBackAnOlderGeneration) {
    constexpr int kDocs = 16;
    for (int i = 0; i < kDocs; ++i)
        index("doc" + std::to_string(i), "문서",
              test::paragraph("학교 운영 위원회 심의 안건 " + std::to_string(i) + "번을 안내한다. ", 3));
    for (int round = 0; round < 10; ++round) {
        // Each round starts from an empty cache while the store still holds all 16 documents, so
        // every document in the cache afterwards was put there by one of the threads.
        app.rag->clearWith([] {});
        std::atomic<int> ready{0};
        std::vector<std::thread> updates;
        for (int i = 0; i < kDocs; ++i) {
            updates.emplace_back([&, i] {
                // The threads wait for one another here. Started one by one without this, the
                // first could be done before the last began and the updates would hardly overlap.
                ++ready;
                while (ready < kDocs) std::this_thread::yield();
                EXPECT_TRUE(app.rag->reloadDocument("doc" + std::to_string(i)));
            });
        }
        for (auto& t : updates) t.join();
        // Two updates that start from the same generation would each add one document, and the
        // later one would discard the other's. The count would then be below 16.
        ASSERT_EQ(app.rag->cachedChunks()->documentCount(), static_cast<std::size_t>(kDocs))
            << "round " << round;
    }
}

TEST_F(KnowledgeIndexTest, JsonVectorsOfAnEarlierVersionAreStoredAgainOnceAndSearchTheSame) {
    index("doc1", "교원 복무 규정", test::dutyRulesDoc());
    index("doc2", "현장체험학습 안내", test::fieldTripDoc());
    index("doc3", "근무 시간 운영", test::workHoursDoc());
    // Questions found by keywords, by vectors (a chunk's own vector stands for the question's), and by
    // both.
    std::map<std::string, std::vector<double>> chunkText;
    // Despite its name, chunkText maps a chunk id to the vector the fake server gives for that
    // chunk's text, in doubles. The rows are collected first, so the query is finished before the
    // loop body runs.
    for (const auto& [id, text] : [&] {
             std::vector<std::pair<std::string, std::string>> rows;
             auto r = db().prepare("SELECT id, chunk_text FROM rag_chunks").value();
             while (r.step().value()) rows.emplace_back(r.text(0), r.text(1));
             return rows;
         }())
        chunkText[id] = test::FakeModelServer::vectorFor(text, test::kTestDimensions);
    // The keys are written straight into the question cache, so they must already be trimmed and
    // in lower case.
    const std::map<std::string, std::string> questionVectors = {
        {"zz qq", "doc2_1"}, {"초과근무 수당", "doc1_2"}, {"근무", "doc3_0"}};
    const std::vector<std::string> questions = {"zz qq", "초과근무 수당", "근무", "현장체험학습",
                                                "출근 시각"};
    // Puts the prepared question vectors into the given engine and returns every answer as JSON.
    // Comparing two such lists covers the order, scores, texts and flags of all hits.
    const auto answers = [&](App& engine) {
        for (const auto& [question, chunk] : questionVectors) {
            const auto& v = chunkText.at(chunk);
            engine.rag->embCache.set(question, std::vector<float>(v.begin(), v.end()));
        }
        std::vector<json> out;
        for (const auto& question : questions) out.push_back(SearchKnowledge(engine, question, 5).value());
        return out;
    };
    // The answers and bytes of a freshly indexed store are the standard for each of the three
    // engines opened below.
    const auto indexed = answers(app);
    const auto binary = storedVectors(db());
    ASSERT_EQ(binary.size(), chunkText.size());

    // The store as an earlier version left it: every vector the JSON text of the model's numbers.
    ASSERT_TRUE(db().withTransaction([&](Connection& c) -> Status {
        for (const auto& [id, v] : chunkText) MV_TRY_STATUS(test::storeLegacyVector(c, id, v));
        return {};
    }));
    EXPECT_EQ(test::legacyVectorText(std::vector<double>{0.1, -0.25, 1e-7, 3, 0.123456789012345}),
              "[0.1,-0.25,1e-07,3,0.123456789012345]");
    // The first byte tells the forms apart: JSON text starts with a bracket here, the binary form
    // with its version, 1.
    for (const auto& [id, bytes] : storedVectors(db())) ASSERT_EQ(bytes.front(), std::byte{'['}) << id;

    // Read as it is (the store refuses the rewrite): the same answers.
    ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON rag_embeddings BEGIN SELECT "
                          "RAISE(ABORT, 'read-only'); END;"));
    {
        // Opening succeeds although no vector can be rewritten, so the conversion is an
        // improvement of the store and not a condition for using it.
        App before;
        ASSERT_TRUE(initLocalRAG(before));
        EXPECT_EQ(answers(before), indexed);
        for (const auto& [id, bytes] : storedVectors(db())) EXPECT_EQ(bytes.front(), std::byte{'['}) << id;
    }
    // Opened again: every vector is stored in the binary form, byte for byte what indexing writes, and
    // the answers stay the same.
    ASSERT_TRUE(db().exec("DROP TRIGGER refuse"));
    {
        App after;
        ASSERT_TRUE(initLocalRAG(after));
        // Equality to the byte is possible because the JSON text reads back to the same double,
        // which then rounds to the same float that indexing had stored.
        EXPECT_EQ(storedVectors(db()), binary);
        EXPECT_EQ(answers(after), indexed);
    }
    // Once converted, opening changes nothing.
    ASSERT_TRUE(db().exec("CREATE TRIGGER refuse BEFORE UPDATE ON rag_embeddings BEGIN SELECT "
                          "RAISE(ABORT, 'read-only'); END;"));
    App again;
    ASSERT_TRUE(initLocalRAG(again));
    EXPECT_EQ(storedVectors(db()), binary);
    EXPECT_EQ(answers(again), indexed);
}

TEST(KnowledgeWithoutEngine, OperationsAnswerAsWithoutAnIndex) {
    // No initLocalRAG has run on this App. Indexing and searching report that, while deleting and
    // listing succeed with nothing to do, and the last two calls must simply return.
    App app;
    EXPECT_EQ(IndexDocument(app, "d", "t", "text", "내용").error().message, "RAG engine not initialized");
    EXPECT_EQ(SearchKnowledge(app, "질문", 5).error().message, "RAG engine not initialized");
    EXPECT_TRUE(DeleteDocumentIndex(app, "d"));
    EXPECT_TRUE(GetIndexedDocIDs(app).value().empty());
    clearAllRAG(app);
    warmUpRAGCache(app);
}

// A store written by an older version, with one chunk, one synthesis status, and (from v4 on) no wiki
// or ontology tables yet.
struct MigrationCase {
    // Without a value the store gets no schema_version row at all, which is another case than an
    // unknown version.
    std::optional<std::string> version;
    bool keepsChunks;
};

TEST(KnowledgeMigration, KeepsV4AndV5IndexesAndStartsOthersEmpty) {
    // Only v4, v5 and v6 keep their chunks. A later version such as v7 is emptied just like v3 and
    // then marked v6, so raising the schema version means extending the set that is kept.
    const MigrationCase cases[] = {
        {"v4", true}, {"v5", true}, {"v6", true}, {"v3", false}, {"v7", false}, {std::nullopt, false},
    };
    test::TempHome home;
    for (const auto& c : cases) {
        // Each case has its own file named after its version, so no case sees the tables left by
        // another.
        const auto file = home.root() / ("rag-" + c.version.value_or("none") + ".db");
        OpenOptions options;
        options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA synchronous = NORMAL;"};
        auto db = Database::open(file, options).value();
        // The same tables are made for every case, v6 included. The wiki and ontology tables are
        // therefore absent even where the version says nothing needs migrating, and must be
        // created all the same.
        ASSERT_TRUE(db->exec(
            "CREATE TABLE rag_meta (key TEXT PRIMARY KEY, value TEXT);"
            "CREATE TABLE rag_chunks (id TEXT PRIMARY KEY, doc_id TEXT NOT NULL, doc_title TEXT NOT NULL, "
            "source_type TEXT NOT NULL, chunk_index INTEGER NOT NULL, chunk_text TEXT NOT NULL, display_text "
            "TEXT "
            "NOT NULL, heading_context TEXT NOT NULL, doc_hash TEXT NOT NULL, created_at DATETIME DEFAULT "
            "CURRENT_TIMESTAMP);"
            "CREATE TABLE rag_embeddings (chunk_id TEXT PRIMARY KEY, embedding BLOB NOT NULL);"
            "CREATE VIRTUAL TABLE rag_fts USING fts5(chunk_id UNINDEXED, chunk_text, display_text, "
            "doc_title);"
            "INSERT INTO rag_chunks (id, doc_id, doc_title, source_type, chunk_index, chunk_text, "
            "display_text, "
            "heading_context, doc_hash) VALUES ('d_0', 'd', 't', 'text', 0, 'x', 'x', 't', 'h');"
            "INSERT INTO rag_meta (key, value) VALUES ('wiki_status_d', 'done');"));
        if (c.version) {
            ASSERT_TRUE(
                db->run("INSERT INTO rag_meta (key, value) VALUES ('schema_version', ?)", *c.version));
        }

        ASSERT_TRUE(migrateLocalRAG(*db)) << c.version.value_or("none");
        const auto label = c.version.value_or("none");
        EXPECT_EQ(db->scalar<std::string>("SELECT value FROM rag_meta WHERE key = 'schema_version'").value(),
                  "v6")
            << label;
        EXPECT_EQ(db->scalar<std::int64_t>("SELECT COUNT(*) FROM rag_chunks").value(), c.keepsChunks ? 1 : 0)
            << label;
        // The status survives also where the chunks are dropped, so starting empty clears the
        // index but not the rest of rag_meta.
        EXPECT_EQ(db->scalar<std::string>("SELECT value FROM rag_meta WHERE key = 'wiki_status_d'").value(),
                  "done")
            << label;
        // Only the success of the query is checked, which shows that the table exists. The number
        // of rows does not matter here.
        for (const char* table : {"wiki_pages", "ontology_triples", "rag_fts", "rag_embeddings"})
            EXPECT_TRUE(db->scalar<std::int64_t>("SELECT COUNT(*) FROM " + std::string(table)))
                << label << " " << table;
        // Migrating again changes nothing.
        ASSERT_TRUE(migrateLocalRAG(*db));
        // The store is v6 by now whatever it was before. Kept chunks must stay, so the second run
        // may not empty it again.
        EXPECT_EQ(db->scalar<std::int64_t>("SELECT COUNT(*) FROM rag_chunks").value(), c.keepsChunks ? 1 : 0)
            << label;
    }
}

TEST(KnowledgeStorePath, FallsBackToTheHomeFolderWithoutAppData) {
    test::TempHome home(false);
    App app;
    ASSERT_TRUE(initLocalRAG(app));
    // The name appears twice because the hidden folder takes the place of the application data
    // folder, and the usual "marovinta" folder is made inside it.
    EXPECT_EQ(app.rag->db->path(), home.home() / ".marovinta" / "marovinta" / "knowledge_rag.db");
    // The mask leaves only the permission bits for owner, group and others. The result 0700 means
    // that no other account can list or open the folder.
    EXPECT_EQ(std::filesystem::status(home.home() / ".marovinta" / "marovinta").permissions() &
                  std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0700));
}

}  // namespace
}  // namespace mv::knowledge
