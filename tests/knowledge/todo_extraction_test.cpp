/*
 * Runs to-do extraction against a fake model server: a document goes in, the scripted reply is
 * parsed, and the outcome is read back from the store and from the events that a recording shell
 * collects. The fixture points the school address at a dead port, so requests land on the fake,
 * and the cloud test switches that address itself. A reply has to be set before the call under
 * test, because extraction asks for it during that call or, after indexing, in a background job.
 * Fence stripping and the prompt layout are checked directly, without the fixture.
 */
#include "knowledge/todo_extraction.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ollama_test_support.hpp"
#include "core/startup/app.hpp"
#include "core/store/store_fixture.hpp"
#include "fakes/fake_model_server.hpp"
#include "knowledge/local_rag.hpp"
#include "platform/shell.hpp"
#include "records/todos/todos.hpp"

namespace mv {
namespace {

using nlohmann::json;
using knowledge::cleanMarkdownJSON;
using knowledge::ExtractTodoAndNotifyFromDoc;

// Keeps emitted events in order for the tests to inspect. Everything else is a stub that does
// nothing and reports success or an empty value.
class EventShell final : public platform::Shell {
public:
    void emit(std::string_view event, const json& payload) override {
        // The lock covers writers only. Tests read `events` without it, so they must wait until
        // extraction has returned or the background jobs have finished.
        std::lock_guard lock(mu_);
        events.push_back({std::string(event), payload});
    }
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions&) override { return std::nullopt; }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view) override { return {}; }

    std::vector<std::pair<std::string, json>> events;

private:
    std::mutex mu_;
};

const std::string kDocument = "2026학년도 현장체험학습 운영 계획 안내: 학부모 동의서를 3월 20일까지 제출하고 안전교육을 실시한다.";

class TodoExtraction : public test::StoreTest {
protected:
    void SetUp() override {
        test::StoreTest::SetUp();
        // The expected model is listed second, so taking simply the first name would fail the
        // model check further down.
        fake.setModels({{.name = "llama3:8b"}, {.name = "Qwen2.5:3b"}});
        fake.start();
        env.set("OLLAMA_HOST", fake.hostValue());
        env.unset("ADMIN_WEB_BASE_URL");
        env.unset("SCHOOL_SYNC_API_KEY");
        // No school server answers, so the cloud is out of reach and the local model writes.
        app.setModeAndApiBase("school", "http://127.0.0.1:1");
        app.ctx = &shell;
    }
    void TearDown() override {
        // The shell is a member of this fixture and is destroyed before the base class part, so
        // the pointer is cleared while it is still valid.
        app.ctx = nullptr;
        fake.stop();
    }

    std::vector<TodoItem> saved() { return GetTodos(app, "all", "all"); }

    test::FakeModelServer fake;
    test::ScopedEnv env;
    EventShell shell;
};

TEST(CleanMarkdownJson, DropsTheFenceAroundTheAnswer) {
    struct Case {
        const char* input;
        const char* output;
    };
    // Text after the closing fence is dropped (third row), while words in front of unfenced JSON
    // stay and only the outer blanks go (last row). An opening fence with nothing behind it gives
    // an empty string.
    const Case cases[] = {
        {"```json\n[{\"title\":\"a\"}]\n```", "[{\"title\":\"a\"}]"},
        {"  ```\n[]\n```  \n", "[]"},
        {"```json\n[1]\n```\n끝", "[1]"},
        {"[1]", "[1]"},
        {"```", ""},
        {"```json", ""},
        {" 앞 [1] ", "앞 [1]"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanMarkdownJSON(c.input), c.output) << c.input;
}

TEST(ExtractionPrompt, EndsWithTheDocumentUnderItsHeadings) {
    const std::string prompt = knowledge::todoExtractionPrompt("안내문", "본문 내용");
    EXPECT_TRUE(prompt.starts_with("당신은 학교 행정 및 업무 분석 AI입니다.\n"));
    EXPECT_TRUE(prompt.ends_with("\n\n[학교 지침/문서]\n제목: 안내문\n내용:\n본문 내용")) << prompt;
    // The sample answer inside the prompt is matched with its exact indentation, first at its
    // opening and then at its nested end.
    EXPECT_NE(prompt.find("\n[\n  {\n    \"title\": "), std::string::npos);
    EXPECT_NE(prompt.find("      \"내부결재 완료 후 교육지원청 보고서 제출\"\n    ]\n  }\n]\n"), std::string::npos);
}

TEST_F(TodoExtraction, SavesEachTodoOfAFencedAnswerAsASchoolTodoAndAnnouncesIt) {
    // Three candidates give two to-dos: the one with an empty title is skipped. Of the first
    // checklist's four entries the two blank ones go and " 안내장 배부 " is trimmed; the last checklist
    // holds only blanks and becomes "[]".
    fake.setReply("```json\n"
                  R"([{"title":"동의서 취합","description":"3월 20일까지","checklist":[" 안내장 배부 ","","  ","회신 확인"]},)"
                  R"( {"title":"","description":"제목 없는 후보"},)"
                  R"( {"title":"안전교육 실시","description":"출발 전 교육","checklist":["  "]}])"
                  "\n```");
    ASSERT_TRUE(ExtractTodoAndNotifyFromDoc(app, "현장체험학습 안내", kDocument));

    const auto items = saved();
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        EXPECT_EQ(item.scope, "school");
        EXPECT_EQ(item.priority, 2);
        EXPECT_FALSE(item.is_completed);
        // Matching by title keeps the test independent of the order in which the store returns the
        // items.
        if (item.title == "동의서 취합")
            EXPECT_EQ(json::parse(item.checklist),
                      json::parse(R"([{"text":"안내장 배부","done":false},{"text":"회신 확인","done":false}])"));
        else
            EXPECT_EQ(item.checklist, "[]");
    }
    ASSERT_EQ(shell.events.size(), 2u);
    EXPECT_EQ(shell.events[0].first, "todo:extracted");
    EXPECT_EQ(shell.events[0].second,
              json({{"title", "동의서 취합"}, {"description", "3월 20일까지"}, {"doc_title", "현장체험학습 안내"}}));

    // The local model chosen from the list, asked with the document in the prompt.
    bool asked = false;
    // Requests are picked by the document title in the prompt. Without `asked`, the model check
    // would pass even if no request matched.
    for (const auto& chat : fake.requests("/api/chat")) {
        const json body = json::parse(chat.body);
        if (body.dump().find("제목: 현장체험학습 안내") == std::string::npos) continue;
        asked = true;
        EXPECT_EQ(body["model"], "Qwen2.5:3b");
    }
    EXPECT_TRUE(asked);
}

TEST_F(TodoExtraction, AnAnswerThatIsNotAListGivesTheFallbackTodo) {
    // Prose, an object instead of a list, a numeric title and a checklist that is a string: one
    // wrongly typed field is enough to give up the whole answer.
    for (const char* answer : {"이 문서에는 교사가 할 일이 여러 가지 있습니다.", R"({"title":"하나"})",
                               R"([{"title":3}])", R"([{"title":"a","checklist":"x"}])"}) {
        fake.setReply(answer);
        ASSERT_TRUE(ExtractTodoAndNotifyFromDoc(app, "급식 안내", kDocument)) << answer;
        const auto items = saved();
        ASSERT_EQ(items.size(), 1u) << answer;
        EXPECT_EQ(items[0].title, "급식 안내 관련 업무 사항 점검");
        EXPECT_EQ(items[0].description, "문서로부터 할 일 목록을 추출하지 못했습니다. 상세 내용을 읽고 지침을 확인하세요.");
        EXPECT_EQ(items[0].checklist, "[]");
        // Each round expects exactly one saved item, so this one has to go before the next answer.
        ASSERT_TRUE(DeleteTodoItem(app, items[0].id));
    }
}

TEST_F(TodoExtraction, AnEmptyListSavesNothingAndFails) {
    fake.setReply("```json\n[]\n```");
    // An empty list is a readable answer, so it yields no fallback to-do, unlike an unreadable
    // one.
    const Status result = ExtractTodoAndNotifyFromDoc(app, "안내", kDocument);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "추출된 할 일이 없거나 저장에 실패했습니다");
    EXPECT_TRUE(saved().empty());
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(TodoExtraction, TooShortContentIsRefusedWithoutAskingTheModel) {
    fake.setReply(R"([{"title":"할 일"}])");
    const Status refused = ExtractTodoAndNotifyFromDoc(app, "짧은 문서", "가나다라마바사아자");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "문서 내용이 너무 짧아 할 일을 추출할 수 없습니다");
    // Neither a chat nor a model list was requested, so the length check comes before the choice
    // of model. Nine syllables are refused and ten accepted; a limit of ten bytes would have let
    // the nine through, as they take 27.
    EXPECT_TRUE(fake.requests("/api/chat").empty());
    EXPECT_TRUE(fake.requests("/api/tags").empty());

    EXPECT_TRUE(ExtractTodoAndNotifyFromDoc(app, "짧은 문서", "가나다라마바사아자차"));
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(TodoExtraction, AGatewayFailureIsReportedAndSavesNothing) {
    fake.script("/api/chat", {.status = 500, .body = R"({"error":"model crashed"})"});
    // A failed call is an error for the caller. The fallback to-do is kept for answers that arrive
    // but cannot be used.
    const Status failed = ExtractTodoAndNotifyFromDoc(app, "안내", kDocument);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("AI 호출에 실패했습니다: ")) << failed.error().message;
    EXPECT_TRUE(saved().empty());
    EXPECT_TRUE(shell.events.empty());
}

TEST_F(TodoExtraction, ModelChoiceFollowsTheInstalledModels) {
    struct Case {
        std::vector<std::string> names;
        const char* chosen;
    };
    // "llama3:8b" loses to the EEVE and mistral models although it is listed first, but wins over
    // gemma. An empty list gives a fixed default name.
    const Case cases[] = {
        {{"llama3:8b", "EEVE-Korean:10.8b", "mistral:7b"}, "EEVE-Korean:10.8b"},
        {{"llama3:8b", "mistral:7b"}, "mistral:7b"},
        {{"llama3:8b", "gemma:2b"}, "llama3:8b"},
        {{}, "qwen2.5:1.5b"},
    };
    for (const auto& c : cases) {
        std::vector<ollama::LocalModelInfo> models;
        for (const auto& name : c.names) models.push_back({.name = name});
        fake.setModels(models);
        EXPECT_EQ(knowledge::selectBestModel(app), c.chosen);
    }
    // A server that does not answer leads to the same default as an empty list.
    fake.stop();
    EXPECT_EQ(knowledge::selectBestModel(app), "qwen2.5:1.5b");
}

TEST_F(TodoExtraction, AReachableCloudChoosesTheCloudModel) {
    app.setModeAndApiBase("school", fake.baseUrl());  // the fake answers "/health"
    // The fake still offers local models here, so a reachable cloud takes precedence over them.
    EXPECT_EQ(knowledge::selectBestModel(app), "gpt-4o-mini");
}

TEST_F(TodoExtraction, ADocumentAddedOnThisComputerHandsItsTodosOnAfterIndexing) {
    fake.setEmbeddingDimensions(768);
    ASSERT_TRUE(initLocalRAG(app));
    fake.setReply(R"([{"title":"동의서 취합","description":"3월 20일까지","checklist":["회신 확인"]}])");

    // A document from elsewhere is only indexed; one added here also yields its to-dos, in the background.
    ASSERT_TRUE(knowledge::IndexDocument(app, "doc-a", "학교 안내", "file", kDocument));
    ASSERT_TRUE(knowledge::IndexDocument(app, "doc-b", "현장체험학습 안내", "file_user_uploaded", kDocument));
    ASSERT_TRUE(app.backgroundJobs.waitFor(std::chrono::seconds(20)));

    const auto items = saved();
    // Both documents would get the same reply, so a single item, together with the title in the
    // event, shows that only "doc-b" was extracted.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, "동의서 취합");
    EXPECT_EQ(items[0].scope, "school");
    ASSERT_EQ(shell.events.size(), 1u);
    EXPECT_EQ(shell.events[0].second["doc_title"], "현장체험학습 안내");
}

}  // namespace
}  // namespace mv
