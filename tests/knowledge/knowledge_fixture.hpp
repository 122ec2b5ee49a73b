// A temporary home with the knowledge index open and the fake model server answering 768-dimensional
// vectors, plus a few Korean knowledge documents, for the knowledge index tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ollama_test_support.hpp"
#include "core/startup/app.hpp"
#include "fakes/fake_model_server.hpp"
#include "knowledge/knowledge_search.hpp"
#include "knowledge/local_rag.hpp"
#include "support/temp_home.hpp"
#include "util/sqlite.hpp"

namespace mv::test {

inline constexpr std::size_t kTestDimensions = 768;

// A sentence repeated until the paragraph is long enough to stand as a chunk.
inline std::string paragraph(const std::string& sentence, int times = 2) {
    std::string out;
    for (int i = 0; i < times; ++i) out += sentence;
    return out;
}

inline std::string dutyRulesDoc() {
    return "# 교원 복무 규정\n" +
           paragraph(
               "교원의 출근 시각은 오전 여덟 시 사십 분이며 퇴근 시각은 오후 네 시 사십 분으로 정한다. ") +
           "\n## 초과근무\n" +
           paragraph("초과근무는 사전에 복무 시스템으로 신청하고 학교장의 승인을 받은 경우에만 인정한다. ") +
           "\n### 수당 정산\n" +
           paragraph("초과근무 수당은 매월 말일에 근무 기록을 확인하여 다음 달 급여와 함께 지급한다. ") +
           "\n";
}

inline std::string fieldTripDoc() {
    return "# 현장체험학습 안내\n" +
           paragraph("현장체험학습은 학기마다 한 번 실시하며 학부모 동의서를 일주일 전까지 제출받는다. ") +
           "\n## 안전 교육\n" +
           paragraph("출발 전에 학생들에게 교통 안전과 응급 상황 대처 요령을 반드시 교육한다. ") + "\n";
}

// Shares its subject with dutyRulesDoc but writes overtime as two words, "초과 근무", where that
// document has "초과근무".
inline std::string workHoursDoc() {
    return "# 근무 시간 운영\n" +
           paragraph(
               "방학 중 근무는 학교 실정에 맞게 조정할 수 있으며 초과 근무가 필요한 경우 미리 보고한다. ") +
           "\n";
}

// gtest builds a new fixture object for each test, so no test sees documents indexed by another.
class KnowledgeIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.setEmbeddingDimensions(kTestDimensions);
        server.start();
        // Must be set before initLocalRAG, so that the index is opened with the fake server as its
        // model host.
        env.set("OLLAMA_HOST", server.hostValue());
        auto opened = initLocalRAG(app);
        ASSERT_TRUE(opened) << opened.error().message;
        // A fatal failure in SetUp keeps the test body from running, which is why db() can
        // dereference app.rag without a check.
        ASSERT_TRUE(app.rag);
    }

    Database& db() { return *app.rag->db; }

    std::int64_t count(const std::string& table) {
        // Table names come from the tests' own lists, never from outside input.
        return db().scalar<std::int64_t>("SELECT COUNT(*) FROM " + table).value().value_or(-1);
    }

    void index(const std::string& id, const std::string& title, const std::string& content,
               const std::string& sourceType = "text") {
        const auto indexed = knowledge::IndexDocument(app, id, title, sourceType, content);
        // ASSERT returns from this helper only: the test is marked as failed, but its body goes on
        // after the call.
        ASSERT_TRUE(indexed) << indexed.error().message;
    }

    std::vector<knowledge::RAGSearchResult> search(const std::string& query, std::int64_t topK = 5) {
        auto found = knowledge::SearchKnowledge(app, query, topK);
        // EXPECT is used because ASSERT macros don't compile in a function that returns a value. A
        // failed search is reported here and then looks like one with no hits.
        EXPECT_TRUE(found) << found.error().message;
        return found ? *found : std::vector<knowledge::RAGSearchResult>{};
    }

    static bool hasDoc(const std::vector<knowledge::RAGSearchResult>& results, const std::string& docID) {
        for (const auto& r : results)
            if (r.doc_id == docID) return true;
        return false;
    }

    // Members are destroyed in reverse order, so app goes first, while the server, the environment
    // and the home still exist. Keep app last.
    TempHome home;
    ScopedEnv env;
    FakeModelServer server;
    App app;
};

}  // namespace mv::test
