// The AI gateway against a fake model server and a fake AI proxy on 127.0.0.1: route choice and
// masking, the blocking and streamed forms with their events, quota fall-back and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts/ai_proxy.hpp"
#include "ai/airouting.hpp"
#include "ai/ollama_test_support.hpp"
#include "core/roster/offline_login.hpp"
#include "core/store/settings.hpp"
#include "core/store/store_fixture.hpp"
#include "fakes/fake_model_server.hpp"
#include "platform/shell.hpp"

namespace mv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A shell that keeps every emitted event in order.
class RecordingShell final : public platform::Shell {
public:
    struct Event {
        std::string name;
        json payload;
    };

    // Streams emit from a background thread while the test thread waits or reads, so the list is
    // guarded and waiters are woken. The name is copied because a string_view need not outlive the
    // call.
    void emit(std::string_view event, const json& payload) override {
        std::lock_guard lock(mu_);
        events_.push_back({std::string(event), payload});
        cv_.notify_all();
    }
    // The rest of the interface has no effect here: the dialogs report that nothing was chosen and
    // the clipboard reads as empty text.
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions&) override { return std::nullopt; }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view) override { return {}; }

    // Waits until `count` events named `name` have arrived.
    bool waitFor(const std::string& name, std::size_t count = 1, std::chrono::milliseconds limit = 10s) {
        // The predicate counts the whole list under the lock, so events that came before the call
        // count too: waiting for two chunks returns at once if two are already there. The result
        // is false when the limit passes first.
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] {
            return static_cast<std::size_t>(std::ranges::count_if(events_, [&](const Event& e) { return e.name == name; })) >= count;
        });
    }
    // Returns a copy, so names() and chunkText() walk a snapshot without holding the lock while a
    // stream goes on emitting.
    std::vector<Event> events() const {
        std::lock_guard lock(mu_);
        return events_;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : events()) out.push_back(e.name);
        return out;
    }
    // The chunks' text joined.
    std::string chunkText() const {
        // Joining hides how the gateway cut the text into events, which lets a test compare the
        // answer without fixing the size of the pieces.
        std::string out;
        for (const auto& e : events())
            if (e.name == "ai:chunk") out += e.payload.get<std::string>();
        return out;
    }
    // Used between the cases of a table. The previous case's stream must have ended first, or its
    // late events would count for the next case.
    void clear() {
        std::lock_guard lock(mu_);
        events_.clear();
    }

private:
    // Mutable because the const readers lock it as well.
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

// Each test starts in school mode with two students on the roster and all traffic pointed at the
// fake server. Tests of the personal account switch over with signInPersonal.
class GatewayTest : public test::StoreTest {
protected:
    void SetUp() override {
        // The base fixture goes first because the steps below already use app and its store.
        test::StoreTest::SetUp();
        fake.start();
        env.set("OLLAMA_HOST", fake.hostValue());
        env.set("FORCE_SYNC_URL", fake.baseUrl());  // the personal account's proxy is the fake too
        // With both variables set, an unreachable school server would be replaced by the admin
        // address, so values from the developer's own environment could redirect the requests.
        env.unset("ADMIN_WEB_BASE_URL");
        env.unset("SCHOOL_SYNC_API_KEY");
        // The app holds only a pointer to the recorder, so TearDown has to clear it before the
        // fixture's members are destroyed.
        app.ctx = &shell;
        app.setModeAndApiBase("school", fake.baseUrl());
        addStudent("s1", "김지후", "010-1234-5678");
        addStudent("s2", "박서연");
    }
    void TearDown() override {
        // Order matters: a stream thread still uses the shell and the server, so streams are
        // cancelled and waited for before either is taken away.
        CancelAIGenerate(app);
        EXPECT_TRUE(waitForAIStreams(app, 20s));
        app.ctx = nullptr;
        fake.stop();
    }

    // Tests index the result by order of arrival: for a local answer, 0 is the answer itself and 1
    // and 2 are its proof-reading passes. A body that is not JSON makes parse throw.
    std::vector<json> bodies(const std::string& path) const {
        std::vector<json> out;
        for (const auto& r : fake.requests(path)) out.push_back(json::parse(r.body));
        return out;
    }
    // Valid only for requests that carry a system message first. Proof-reading requests hold a
    // single message, so index 1 does not exist there.
    static std::string userContent(const json& body) { return body["messages"][1]["content"].get<std::string>(); }
    static std::string systemContent(const json& body) { return body["messages"][0]["content"].get<std::string>(); }

    // The mode is set before the session is saved. A failed ASSERT leaves only this helper, not
    // the calling test, and it requires the helper to return void.
    void signInPersonal(bool consent) {
        app.setAppMode("personal");
        ASSERT_TRUE(SavePersonalSession(app, {.token = "tok", .email = "t@example.kr", .name = "홍길동", .cloudAiConsent = consent}));
    }

    test::ScopedEnv env;
    test::FakeModelServer fake;
    RecordingShell shell;
};

// --- route choice ------------------------------------------------------------------------------------

TEST_F(GatewayTest, RouteChoiceTable) {
    struct Case {
        const char* what;
        std::string model, taskType;
        bool personalWithoutConsent;
        std::string expectPath;     // where the request went
        std::string expectModel;    // local model used ("" for the proxy)
        bool expectMasked;
    };
    // Masking needs both a sensitive task and a cloud destination. The general task goes to the
    // proxy with the name in it, and a sensitive task on a local model keeps the name because the
    // text stays on this computer.
    const std::vector<Case> cases = {
        {"sensitive + cloud + consent: masked to the proxy", "gpt-4o", "student_record", false, "/api/ai/proxy/chat", "", true},
        {"sensitive + local model: unmasked to that model", "exaone3.5:7.8b", "counsel_opinion", false, "/api/chat", "exaone3.5:7.8b", false},
        {"counselling sentence + cloud: masked to the proxy", "gpt-4o", "counsel_opinion", false, "/api/ai/proxy/chat", "", true},
        {"not sensitive + cloud: unmasked to the proxy", "gpt-4o-mini", "general", false, "/api/ai/proxy/chat", "", false},
        {"sensitive + cloud without consent: local fallback", "gpt-4o", "student_evaluation", true, "/api/chat", "qwen2.5:1.5b", false},
    };
    const std::string prompt = "김지후 학생의 행동특성을 써줘";
    for (const auto& c : cases) {
        fake.clearRequests();
        // The mode is set again for each row, since a personal sign-in would otherwise carry over
        // to the rows after it.
        if (c.personalWithoutConsent) signInPersonal(false);
        else app.setModeAndApiBase("school", fake.baseUrl());
        const auto text = GenerateAISyncTiered(app, c.model, prompt, "", c.taskType);
        ASSERT_TRUE(text) << c.what << ": " << text.error().message;
        // Only the first request is compared, because a local answer is followed by proof-reading
        // requests to the same path.
        const auto sent = bodies(c.expectPath);
        ASSERT_FALSE(sent.empty()) << c.what;
        EXPECT_EQ(userContent(sent.front()), c.expectMasked ? "[학생1] 학생의 행동특성을 써줘" : prompt) << c.what;
        // An unmasked request leaves the flag out entirely rather than sending false, so its
        // presence is what is tested.
        EXPECT_EQ(sent.front().contains("pii_masked"), c.expectMasked) << c.what;
        if (!c.expectModel.empty()) {
            EXPECT_EQ(sent.front()["model"], c.expectModel) << c.what;
        }
        const std::string other = c.expectPath == "/api/chat" ? "/api/ai/proxy/chat" : "/api/chat";
        EXPECT_TRUE(fake.requests(other).empty()) << c.what;
    }
}

// The names come from three places: the session, the saved profile and the stored answer of a
// school login. The last one counts even though the app is in personal mode.
TEST_F(GatewayTest, EveryKnownTeacherAndSchoolNameIsMasked) {
    signInPersonal(true);  // session teacher 홍길동
    ASSERT_TRUE(SavePersonalProfile(app, {.loginId = "t@example.kr", .name = "홍선생", .schoolName = "한빛초등학교"}));
    saveOfflineLogin(app, "t", "pw", R"({"success":true,"user_name":"이교사","school_name":"새솔중학교"})");
    const auto text = GenerateAISyncTiered(app, "gpt-4o", "홍길동, 홍선생, 이교사가 한빛초등학교와 새솔중학교에서 김지후를 지도",
                                           "", "student_record");
    ASSERT_TRUE(text) << text.error().message;
    const auto sent = bodies("/api/personal/ai/proxy/chat");
    ASSERT_EQ(sent.size(), 1u);
    // Teachers and schools share one unnumbered token each, while students are numbered. The
    // particles after the names stay as written.
    EXPECT_EQ(userContent(sent[0]), "[교사], [교사], [교사]가 [학교]와 [학교]에서 [학생1]를 지도");
}

// The token for the first student contains the third student's name, so the masked text still
// shows a roster name. The gateway then gives up the cloud route without an error and sends the
// original prompt to the local fallback model.
TEST_F(GatewayTest, LeakKeepsRequestLocalAndUnmasked) {
    addStudent("s3", "학생");  // made of the token's own characters: masking cannot hide it
    const auto text = GenerateAISyncTiered(app, "gpt-4o", "김지후 학생의 행동특성을 써줘", "", "student_record");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_TRUE(fake.requests("/api/ai/proxy/chat").empty());
    const auto sent = bodies("/api/chat");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(userContent(sent.front()), "김지후 학생의 행동특성을 써줘");
}

TEST_F(GatewayTest, LocalFallbackModelChoice) {
    struct Case {
        std::vector<std::string> installed;
        std::string expected;
    };
    // Exaone and embedding models are passed over whatever their letter case or position, and the
    // built-in default is used when nothing else is left. List order alone does not decide:
    // mistral wins over a gemma2 listed before it, while EEVE in the same place loses to it.
    const std::vector<Case> cases = {
        {{}, "qwen2.5:1.5b"},
        {{"exaone3.5:7.8b", "gemma2:2b"}, "gemma2:2b"},
        {{"gemma2:2b", "EEVE-korean:10b"}, "gemma2:2b"},
        {{"EXAONE:1b", "EEVE-korean:10b"}, "EEVE-korean:10b"},
        {{"gemma2:2b", "mistral:7b"}, "mistral:7b"},
        {{"nomic-embed-text", "exaone3.5:7.8b"}, "qwen2.5:1.5b"},
        {{"qwen2.5-embed:1b", "llama3:8b"}, "llama3:8b"},
    };
    for (const auto& c : cases) {
        std::vector<ollama::LocalModelInfo> models;
        // All models get the same size and date, so only names and their order can influence the
        // choice.
        for (const auto& n : c.installed) models.push_back({.name = n, .size = 1, .modified_at = "x"});
        fake.setModels(models);
        ASSERT_TRUE(setAppSetting(app, "ollama_tags_cache_month", ""));  // no month: ask the server again
        EXPECT_EQ(localFallbackModel(app), c.expected) << testing::PrintToString(c.installed);
    }
}

// --- blocking form -----------------------------------------------------------------------------------

TEST_F(GatewayTest, BlockingCloudCallMasksRestoresAndFilters) {
    // The reply tests three things at once: a token that was handed out, a swear word, and a token
    // that was not. Only one student is in the prompt, so [학생2] has no name behind it and must
    // pass through unchanged, while the swear word becomes ***.
    fake.setReply("[학생1] 학생은 시발 성실하며 [학생2]는 모르는 번호입니다.");
    const auto text = GenerateAISyncTiered(app, "gpt-4o", "김지후 학생의 행동특성을 써줘. 보호자 010-1234-5678", "premium",
                                           "student_record");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "김지후 학생은 *** 성실하며 [학생2]는 모르는 번호입니다.");

    const auto sent = fake.requests("/api/ai/proxy/chat");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.find("김지후"), std::string::npos);
    EXPECT_EQ(sent[0].body.find("010-1234-5678"), std::string::npos);
    const json body = json::parse(sent[0].body);
    EXPECT_EQ(userContent(body), "[학생1] 학생의 행동특성을 써줘. 보호자 [연락처]");
    // Without a system prompt from the caller, the safety prompt is the whole system message.
    EXPECT_EQ(systemContent(body), kSafetyPrompt);
    EXPECT_EQ(body["pii_masked"], true);
    EXPECT_EQ(body["tier"], "premium");
    EXPECT_EQ(body["task_type"], "student_record");
    EXPECT_EQ(body["num_predict"], 2048);
    // The blocking proxy request has no stream member at all, whereas the local one sends it as
    // false.
    EXPECT_FALSE(body.contains("stream"));
    EXPECT_TRUE(fake.requests("/api/chat").empty());
}

TEST_F(GatewayTest, BlockingLocalAnswerIsProofReadTwice) {
    // All three requests get this same reply, so finding it inside the second request shows that
    // the first answer was handed on to proof-reading.
    fake.setReply("교정된 문장");
    const auto text = GenerateAISync(app, "gemma2:2b", "문장을 써줘");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "교정된 문장");
    const auto sent = bodies("/api/chat");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["stream"], false);
    EXPECT_EQ(sent[0]["options"]["temperature"], 0.6);
    EXPECT_EQ(sent[1]["messages"].size(), 1u) << "proof-reading sends no system message";
    EXPECT_NE(sent[1]["messages"][0]["content"].get<std::string>().find("교정된 문장"), std::string::npos);
    // The second proof-reading pass runs at a lower temperature than the answer, which is sent at
    // 0.6.
    EXPECT_EQ(sent[2]["options"]["temperature"], 0.5);
}

TEST_F(GatewayTest, CloudReplyAskingForLocalIsRedoneLocallyWithTheOriginalPrompt) {
    // The proxy's body holds only a flag and no answer. The gateway treats it as an order to redo
    // the work locally, so the caller still gets a normal result.
    fake.script("/api/ai/proxy/chat", {.body = R"({"should_fallback_local": true})"});
    const auto text = GenerateAISyncTiered(app, "gpt-4o", "김지후 학생의 행동특성을 써줘", "premium", "student_record");
    ASSERT_TRUE(text) << text.error().message;
    const auto sent = bodies("/api/chat");
    ASSERT_EQ(sent.size(), 3u);  // the redo and its two proof-reading passes
    EXPECT_EQ(sent[0]["model"], "qwen2.5:1.5b");
    // The redo must use the prompt from before masking; the masked one would make the local model
    // write about a token.
    EXPECT_EQ(userContent(sent[0]), "김지후 학생의 행동특성을 써줘");
}

TEST_F(GatewayTest, BlockingFailures) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string expected;
        bool quotaEvent;
    };
    // Status 429 counts as quota whatever the text says, and the quota text counts under another
    // status. The server's own error text is passed on, except that 403 gets fixed advice and a
    // body without error text falls back to the status number.
    const std::vector<Case> cases = {
        {"quota by status", 429, R"({"error":"too many"})", "too many", true},
        {"quota by message", 402, R"({"error":"DAILY_QUOTA_EXCEEDED"})", "DAILY_QUOTA_EXCEEDED", true},
        {"forbidden", 403, R"({"error":"forbidden"})",
         "학교 서버가 교사용앱의 클라우드 AI 요청을 허용하지 않았습니다. 서버앱을 최신 버전으로 재시작하거나 내부망 허용 설정을 확인해주세요.", false},
        {"other status without error text", 500, "oops", "AI 서버 HTTP 500", false},
    };
    for (const auto& c : cases) {
        shell.clear();
        fake.script("/api/ai/proxy/chat", {.status = c.status, .body = c.body});
        const auto text = GenerateAISyncTiered(app, "gpt-4o-mini", "안녕", "", "general");
        ASSERT_FALSE(text) << c.what;
        EXPECT_EQ(text.error().message, c.expected) << c.what;
        // The whole list is compared, so a blocking call may emit the quota event but no chunk,
        // done or error event.
        EXPECT_EQ(shell.names(), c.quotaEvent ? std::vector<std::string>{"ai:quota_exceeded"} : std::vector<std::string>{})
            << c.what;
    }
    fake.clearScripts();
    // Stopping the server makes the next connection fail. TearDown calls stop a second time, so
    // the fake has to accept that.
    fake.stop();
    const auto down = GenerateAISync(app, "gemma2:2b", "안녕");
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.error().message.starts_with("AI 서버 오류 연결 실패: ")) << down.error().message;
}

// --- streamed form -----------------------------------------------------------------------------------

TEST_F(GatewayTest, LocalStreamEventsInOrderWithProofReading) {
    // The streamed text and the proof-reading reply differ, so each expected event below shows
    // which request it came from.
    fake.setStreamPieces({"첫 ", "문장"});
    fake.setReply("교정본");  // what the proof-reading passes answer
    GenerateAIStream(app, "gemma2:2b", "너는 교사다", "써줘");
    ASSERT_TRUE(shell.waitFor("ai:done"));
    // The done event can reach the test before the stream's thread has finished, so the handle
    // check at the end needs this second wait.
    ASSERT_TRUE(waitForAIStreams(app, 5s));
    const auto events = shell.events();
    // The draft is streamed first, then a notice is sent as ordinary chunk text, and finally one
    // corrected block. The first pass's result is not shown separately, although two passes run.
    const std::vector<std::pair<std::string, json>> expected = {
        {"ai:chunk", "첫 "},
        {"ai:chunk", "문장"},
        {"ai:refine", "2차 점검 중"},
        {"ai:chunk", "\n\n*[로컬 AI: 맞춤법 및 문장 호응 2차 교정 진행 중...]*\n"},
        {"ai:chunk", "\n[최종 교정 완료본]\n교정본\n"},
        {"ai:done", ""},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].name, expected[i].first) << i;
        EXPECT_EQ(events[i].payload, expected[i].second) << i;
    }
    const auto sent = bodies("/api/chat");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["stream"], true);
    EXPECT_EQ(sent[0]["keep_alive"], "60m");
    // The caller's system prompt comes first and the safety prompt is appended after a blank line.
    EXPECT_EQ(systemContent(sent[0]), std::string("너는 교사다\n\n") + kSafetyPrompt);
    EXPECT_EQ(sent[1]["messages"][0]["content"].get<std::string>().find("첫 문장") != std::string::npos, true);
    // The cancel handle is shared with stream threads, so it is read under its mutex.
    std::lock_guard lock(app.aiCancelMu);
    EXPECT_EQ(app.aiCancel, nullptr) << "a finished stream leaves no handle behind";
}

TEST_F(GatewayTest, MaskedCloudStreamRestoresTokensSplitAcrossPieces) {
    // Two kinds of split are mixed. The first token is cut between two messages as "[학" and "생1]",
    // so the gateway must hold back an unfinished token. The last JSON line is cut between two
    // network chunks inside the word "content", so it must also buffer until the newline.
    fake.script("/api/ai/proxy/chat",
                {.chunks = {R"({"message":{"content":"[학"}})" "\n", R"({"message":{"content":"생1] 학생은 [학생"}})" "\n",
                            R"({"message":{"content":"1]의 짝 [학생2]과 좋"}})" "\n{\"message\":{\"con",
                            R"(tent":"다"}})" "\n"}});
    // The system prompt and the user prompt share one numbering: the first student is token 1 in
    // both, so one table is enough to restore the answer.
    GenerateAIStreamTiered(app, "gpt-4o", "김지후를 칭찬", "김지후 학생과 박서연 학생", "premium", "student_record");
    ASSERT_TRUE(shell.waitFor("ai:done"));
    EXPECT_EQ(shell.chunkText(), "김지후 학생은 김지후의 짝 박서연과 좋다");
    EXPECT_EQ(shell.names().back(), "ai:done");
    EXPECT_EQ(std::ranges::count(shell.names(), "ai:refine"), 0) << "cloud answers are not proof-read";

    const auto sent = fake.requests("/api/ai/proxy/chat");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.find("김지후"), std::string::npos) << "the caller's system prompt is masked too";
    EXPECT_EQ(sent[0].body.find("박서연"), std::string::npos);
    const json body = json::parse(sent[0].body);
    EXPECT_EQ(systemContent(body), std::string("[학생1]를 칭찬\n\n") + kSafetyPrompt);
}

TEST_F(GatewayTest, StreamFailuresEndWithErrorNeverDone) {
    struct Case {
        const char* what;
        std::string model;
        std::string path;
        test::RouteScript script;
        std::string errorStart;
    };
    // The second case fails after the response has begun, so the status is still 200 and the
    // failure shows only as an error member in the body. The memory case gets an explanation for
    // the user in place of the server's wording.
    const std::vector<Case> cases = {
        {"malformed local body", "gemma2:2b", "/api/chat", {.malformedTail = "not json\n"}, "AI 응답을 해석할 수 없습니다"},
        {"error member mid-stream", "gemma2:2b", "/api/chat", {.malformedTail = R"({"error":"model crashed"})" "\n"},
         "Ollama 연결 오류 (200): model crashed"},
        {"local out of memory", "gemma2:2b", "/api/chat", {.status = 500, .body = R"({"error":"model requires more system memory"})"},
         "Ollama 연결 오류 (500): 컴퓨터의 메모리(RAM)가 부족하여"},
        {"cloud forbidden", "gpt-4o-mini", "/api/ai/proxy/chat", {.status = 403, .body = R"({"error":"forbidden"})"},
         "클라우드 AI 연결 오류 (403): 학교 서버가 교사용앱의 클라우드 AI 요청을 허용하지 않았습니다."},
    };
    for (const auto& c : cases) {
        shell.clear();
        // Scripts belong to a path, so one left from an earlier case would stay active when a
        // later case uses the other path.
        fake.clearScripts();
        fake.script(c.path, c.script);
        GenerateAIStream(app, c.model, "", "써줘");
        ASSERT_TRUE(shell.waitFor("ai:error")) << c.what;
        ASSERT_TRUE(waitForAIStreams(app, 5s));
        const auto events = shell.events();
        EXPECT_EQ(std::ranges::count(shell.names(), "ai:done"), 0) << c.what;
        EXPECT_EQ(std::ranges::count(shell.names(), "ai:refine"), 0) << c.what;
        // The error must be the last event. Only its start is compared, which leaves the detail
        // after it free.
        EXPECT_TRUE(events.back().payload.get<std::string>().starts_with(c.errorStart))
            << c.what << ": " << events.back().payload.get<std::string>();
    }
}

// Unlike the blocking form, which returns a quota refusal as an error, the streamed form redoes
// the request locally and ends with done.
TEST_F(GatewayTest, QuotaRefusalMidStreamFallsBackToLocalWithOriginalPrompt) {
    fake.script("/api/ai/proxy/chat", {.status = 429, .body = R"({"error":"quota"})"});
    fake.setStreamPieces({"로컬 ", "답"});
    GenerateAIStreamTiered(app, "gpt-4o", "", "김지후 학생의 행동특성을 써줘", "premium", "student_record");
    ASSERT_TRUE(shell.waitFor("ai:done"));
    const auto names = shell.names();
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(names[0], "ai:quota_exceeded");
    // This chunk comes before the fallback event and the proxy sent no answer text, so it is a
    // notice from the gateway and not part of an answer.
    EXPECT_EQ(names[1], "ai:chunk");
    EXPECT_EQ(names[2], "ai:fallback");
    EXPECT_EQ(std::ranges::count(names, "ai:error"), 0);
    EXPECT_EQ(names.back(), "ai:done");
    const auto local = bodies("/api/chat");
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local[0]["model"], "qwen2.5:1.5b");
    EXPECT_EQ(userContent(local[0]), "김지후 학생의 행동특성을 써줘") << "the redo stays on this computer, unmasked";
}

// The gateway pauses between the fallback event and the local request. A cancel in that gap must
// stop the request from being sent, and neither done nor error may follow.
TEST_F(GatewayTest, CancelDuringQuotaPauseStopsTheRedo) {
    fake.script("/api/ai/proxy/chat", {.status = 429, .body = R"({"error":"quota"})"});
    GenerateAIStreamTiered(app, "gpt-4o-mini", "", "안녕", "", "general");
    ASSERT_TRUE(shell.waitFor("ai:fallback"));
    CancelAIGenerate(app);
    ASSERT_TRUE(waitForAIStreams(app, 5s));
    EXPECT_TRUE(fake.requests("/api/chat").empty());
    EXPECT_EQ(shell.names().back(), "ai:fallback");
}

TEST_F(GatewayTest, SecondStreamCancelsFirstAndNothingOfTheFirstFollows) {
    std::vector<std::string> slow;
    // 50 pieces 20 ms apart take about a second, long enough for the second stream to start while
    // this one is running. The two use different paths, so this script does not affect the second
    // answer.
    for (int i = 0; i < 50; ++i) slow.push_back(R"({"message":{"content":"first "}})" "\n");
    fake.script("/api/ai/proxy/chat", {.chunks = slow, .chunkGap = 20ms});
    GenerateAIStream(app, "gpt-4o-mini", "", "하나");
    // Two chunks prove that the first stream is really delivering before it is replaced.
    ASSERT_TRUE(shell.waitFor("ai:chunk", 2));

    fake.setStreamPieces({"second"});
    fake.setReply("second");
    GenerateAIStream(app, "gemma2:2b", "", "둘");
    // The count is taken after the second call returns, so by then the first stream must already
    // be unable to emit anything.
    const std::size_t startedAt = shell.events().size();
    ASSERT_TRUE(shell.waitFor("ai:done"));
    ASSERT_TRUE(waitForAIStreams(app, 5s));
    const auto events = shell.events();
    for (std::size_t i = startedAt; i < events.size(); ++i) {
        EXPECT_EQ(events[i].payload.dump().find("first"), std::string::npos) << i;
        EXPECT_NE(events[i].name, "ai:error") << i;
    }
    EXPECT_EQ(std::ranges::count(shell.names(), "ai:done"), 1) << "the cancelled stream ends silently";
}

TEST_F(GatewayTest, CancelEndsStreamSilently) {
    std::vector<std::string> slow(50, R"({"message":{"content":"x"}})" "\n");
    fake.script("/api/chat", {.chunks = slow, .chunkGap = 20ms});
    GenerateAIStream(app, "gemma2:2b", "", "써줘");
    ASSERT_TRUE(shell.waitFor("ai:chunk"));
    CancelAIGenerate(app);
    ASSERT_TRUE(waitForAIStreams(app, 5s));
    // The pause gives a wrongly delayed event time to show up before the list is checked.
    std::this_thread::sleep_for(100ms);
    // Nothing but chunks may be present: a cancelled stream reports neither done nor error, and
    // starts no refinement.
    for (const auto& name : shell.names()) EXPECT_EQ(name, "ai:chunk");
    EXPECT_EQ(fake.requests("/api/chat").size(), 1u) << "no proof-reading after a cancel";
}

TEST_F(GatewayTest, CancelStopsBlockingCallInFlight) {
    fake.script("/api/chat", {.hang = true});
    // Written by the caller thread without a lock, so it may be read only after the join. The
    // atomic flag just tells the loop when to stop.
    std::optional<Result<std::string>> result;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        result = GenerateAISync(app, "gemma2:2b", "써줘");
        returned = true;
    });
    // The server never answers: only the cancel can end the call (a cancel that came before the call
    // registered itself is simply repeated).
    for (int i = 0; i < 100 && !returned; ++i) {
        // At most 100 rounds of 50 ms, so cancelling is repeated for about five seconds.
        std::this_thread::sleep_for(50ms);
        CancelAIGenerate(app);
    }
    caller.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(*result);
    // A cancelled blocking call reports an error because its caller is waiting for a result,
    // whereas a cancelled stream just goes quiet.
    EXPECT_EQ(result->error().message, "AI 생성이 취소되었습니다.");
}

// --- AI proxy request --------------------------------------------------------------------------------

TEST_F(GatewayTest, ProxyAddressAndCredentialPerMode) {
    struct Case {
        const char* what;
        std::string mode, apiBase, token, admin, key;
        std::string expectUrl, expectBearer;
    };
    const std::string up = fake.baseUrl();
    // Nothing listens on this port, so the school server counts as offline.
    const std::string down = "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort());
    // A reachable school server wins even when the admin variables are set. Offline, the admin
    // address is used only together with its key; with the address alone, the school address and
    // the login token stay in use. Before login the request is still built, with no credential.
    const std::vector<Case> cases = {
        {"school online", "school", up, "stok", "http://admin.test", "key", up + "/api/ai/proxy/chat", "stok"},
        {"school offline with both variables", "school", down, "stok", "http://admin.test", "key",
         "http://admin.test/api/ai/proxy/chat", "key"},
        {"school offline, only the address", "school", down, "stok", "http://admin.test", "", down + "/api/ai/proxy/chat", "stok"},
        {"school before login", "school", up, "", "", "", up + "/api/ai/proxy/chat", ""},
    };
    for (const auto& c : cases) {
        app.setModeAndApiBase(c.mode, c.apiBase);
        app.setAuthToken(c.token);
        env.set("ADMIN_WEB_BASE_URL", c.admin);
        env.set("SCHOOL_SYNC_API_KEY", c.key);
        const auto request = buildAIProxyRequest(app, nullptr, "{}");
        ASSERT_TRUE(request) << c.what;
        EXPECT_EQ(request->url, c.expectUrl) << c.what;
        EXPECT_EQ(request->bearer, c.expectBearer) << c.what;
        EXPECT_EQ(request->body, "{}");
    }
    // Without a session the personal mode gives an error and does not fall back to the school
    // address configured by the rows above.
    app.setAppMode("personal");
    const auto none = buildAIProxyRequest(app, nullptr, "{}");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "로그인된 개인 계정이 없습니다");
    signInPersonal(true);
    const auto personal = buildAIProxyRequest(app, nullptr, "{}");
    ASSERT_TRUE(personal);
    EXPECT_EQ(personal->url, fake.baseUrl() + "/api/personal/ai/proxy/chat");
    EXPECT_EQ(personal->bearer, "tok");
}

// School mode reads as consented and refuses any change, even to the value it already has. In
// personal mode the answer follows the flag in the saved session.
TEST_F(GatewayTest, ConsentPerMode) {
    EXPECT_TRUE(GetCloudAIConsent(app));
    const auto refused = SetCloudAIConsent(app, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "학교 모드에서는 학교 관리자가 동의를 관리합니다");
    signInPersonal(false);
    EXPECT_FALSE(GetCloudAIConsent(app));
    signInPersonal(true);
    EXPECT_TRUE(GetCloudAIConsent(app));
}

TEST_F(GatewayTest, SetConsentKeepsTheServicesAnswerInTheSession) {
    app.setAppMode("personal");
    const auto signedOut = SetCloudAIConsent(app, true);
    ASSERT_FALSE(signedOut);
    EXPECT_EQ(signedOut.error().message, "로그인된 개인 계정이 없습니다");
    // The missing session is noticed before anything is sent, so the service sees no request
    // without a credential.
    EXPECT_TRUE(fake.requests("/api/personal/ai/cloud-consent").empty());

    signInPersonal(false);
    ASSERT_TRUE(SetCloudAIConsent(app, true));
    const auto sent = fake.requests("/api/personal/ai/cloud-consent");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(json::parse(sent[0].body), (json{{"consent", true}}));
    EXPECT_EQ(sent[0].headers.at("Authorization"), "Bearer tok");
    EXPECT_TRUE(GetPersonalSession(app).cloudAiConsent);
    // Storing the new flag must keep the rest of the session, or the user would be signed out by
    // changing consent.
    EXPECT_EQ(GetPersonalSession(app).token, "tok");

    // A refusal is reported in the service's words and leaves the stored flag as it was.
    fake.script("/api/personal/ai/cloud-consent",
                {.status = 400, .body = R"({"error":"동의 변경이 거부되었습니다"})"});
    const auto refused = SetCloudAIConsent(app, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "동의 변경이 거부되었습니다");
    // The flag is still true from the successful call above, although false was asked for.
    EXPECT_TRUE(GetCloudAIConsent(app));
}

}  // namespace
}  // namespace mv
