// The knowledge index inside the real program, through its HTTP operations, with the fake model server
// reached through OLLAMA_HOST.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <set>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ai/ollama_test_support.hpp"
#include "fakes/fake_model_server.hpp"
#include "knowledge/knowledge_fixture.hpp"
#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using test::callOp;
using test::okResult;

using Json = nlohmann::json;

// Several hits can come from one document, since a hit is a chunk. The set folds them into one id
// and drops their order.
std::set<std::string> docsOf(const Json& results) {
    std::set<std::string> ids;
    for (const auto& r : results) ids.insert(r.at("doc_id").get<std::string>());
    return ids;
}

// Both runs of the program are checked here and differ only in the expected flag. A failed ASSERT
// leaves this function alone, so the calling test goes on after it.
void expectOvertimeHits(const Json& results, bool semantic) {
    ASSERT_TRUE(results.is_array()) << results.dump();
    ASSERT_FALSE(results.empty());
    // The match is exact: "trip" is indexed too, and finding it here would be a failure.
    EXPECT_EQ(docsOf(results), (std::set<std::string>{"duty", "hours"})) << results.dump(2);
    EXPECT_EQ(results[0].at("doc_id"), "duty");
    bool sawSection = false;
    for (const auto& r : results) {
        EXPECT_EQ(r.at("is_semantic").get<bool>(), semantic);
        EXPECT_GT(r.at("score").get<double>(), 0);
        if (r.at("doc_id") == "duty") {
            EXPECT_EQ(r.at("doc_title"), "교원 복무 규정");
            if (r.at("heading_context") == "교원 복무 규정 > 초과근무") {
                sawSection = true;
                EXPECT_TRUE(r.at("display_text")
                                .get<std::string>()
                                .starts_with("[교원 복무 규정 > 초과근무]\n초과근무는"));
            }
        }
    }
    // The loop checks the heading line only on a chunk that has this heading, so without this
    // check results lacking the section would pass.
    EXPECT_TRUE(sawSection) << results.dump(2);
}

TEST(KnowledgeProcess, IndexedDocumentsAreFoundWithAndWithoutTheModelServer) {
    test::TempHome home;
    test::FakeModelServer server;
    server.setEmbeddingDimensions(test::kTestDimensions);
    server.start();
    auto env = home.environment();
    env["OLLAMA_HOST"] = server.hostValue();

    {
        // The enclosing block destroys this program's handle before the second start below, which
        // runs on the same home.
        auto program = test::startHeadless(env, home.tmp());
        ASSERT_TRUE(program.has_value());
        // With nothing indexed the two operations answer differently: the id list is null, while
        // the search gives an empty array.
        EXPECT_TRUE(okResult(callOp(*program, "GetIndexedDocIDs")).is_null());
        EXPECT_EQ(okResult(callOp(*program, "SearchKnowledge", {"초과근무", 5})), Json::array());

        okResult(callOp(*program, "IndexDocument", {"duty", "교원 복무 규정", "text", test::dutyRulesDoc()}));
        okResult(callOp(*program, "IndexDocument",
                  {"trip", "현장체험학습 안내", "announcement", test::fieldTripDoc()}));
        okResult(callOp(*program, "IndexDocument",
                  {"hours", "근무 시간 운영", "file_user_uploaded", test::workHoursDoc()}));
        const Json ids = okResult(callOp(*program, "GetIndexedDocIDs"));
        EXPECT_EQ(ids.get<std::set<std::string>>(), (std::set<std::string>{"duty", "trip", "hours"}));
        // Indexing must have asked the fake server for vectors, or the semantic flag expected next
        // could not be met.
        EXPECT_FALSE(server.requests("/api/embed").empty());

        expectOvertimeHits(okResult(callOp(*program, "SearchKnowledge", {"초과근무", 5})), true);

        // The server goes away while the program runs: a new question is answered from keywords.
        server.stop();
        // The inner spaces make this another cache key than "초과근무", so the vector kept for the
        // earlier question cannot serve it and the hits lose their semantic flag.
        const Json apart = okResult(callOp(*program, "SearchKnowledge", {"초과 근무 수당", 5}));
        ASSERT_FALSE(apart.empty());
        EXPECT_EQ(apart[0].at("doc_id"), "duty");
        for (const auto& r : apart) EXPECT_FALSE(r.at("is_semantic").get<bool>());

        okResult(callOp(*program, "DeleteDocumentIndex", {"trip"}));
        EXPECT_EQ(okResult(callOp(*program, "GetIndexedDocIDs")).size(), 2u);
        EXPECT_TRUE(callOp(*program, "SearchKnowledge", {"초과근무"}).contains("error"));  // topK is required
    }

    // Started again without any model server: the index was kept and the same search answers from keywords.
    env["OLLAMA_HOST"] = "127.0.0.1:" + std::to_string(test::unusedLoopbackPort());
    // The same question was semantic in the first program. Here the flag turns false because the
    // new process neither holds the question's vector nor can fetch one.
    auto again = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(again.has_value());
    expectOvertimeHits(okResult(callOp(*again, "SearchKnowledge", {"초과근무", 5})), false);
    EXPECT_TRUE(std::filesystem::exists(home.appData() / "marovinta" / "knowledge_rag.db"));
}

}  // namespace
}  // namespace mv
