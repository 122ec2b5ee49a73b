// The AI gateway inside the real program, through its HTTP operations and event stream, with the fake
// model server standing in for both the local model server (OLLAMA_HOST) and the personal account's AI
// proxy (PERSONAL_SYNC_SERVER_URL).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_model_server.hpp"
#include "support/child_process.hpp"
#include "support/event_reader.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using test::callOp;
using test::okResult;
using test::EventReader;

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Only the consent flag varies between callers, so saving the session again with the other value
// switches the route while the account stays the same. The token is what the proxy must later
// receive as its bearer credential.
Json session(bool consent) {
    return {{"token", "tok"}, {"email", "t@example.kr"}, {"name", "홍길동"}, {"cloud_ai_consent", consent}};
}

Json student(const std::string& id, const std::string& name, int number = 1) {
    return {{"id", id}, {"number", number}, {"name", name}, {"grade", 3}, {"class_num", 2}, {"is_active", true}};
}

class GatewayProcess : public testing::Test {
protected:
    // The fake server has to be listening before its address is read, and the map must be complete
    // before a test launches the program, since startHeadless takes it at launch.
    void SetUp() override {
        model.start();
        env = home.environment();
        env["OLLAMA_HOST"] = model.hostValue();
        env["PERSONAL_SYNC_SERVER_URL"] = model.baseUrl();
        env["ADMIN_WEB_BASE_URL"] = "";
        env["SCHOOL_SYNC_API_KEY"] = "";
    }
    void TearDown() override { model.stop(); }

    test::TempHome home;
    test::FakeModelServer model;
    std::map<std::string, std::string> env;
};

TEST_F(GatewayProcess, StudentRecordGoesMaskedToTheProxyWithConsentAndStaysLocalWithout) {
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());
    okResult(callOp(*program, "SetAppMode", {"personal"}));
    // Json::array spells out the one-element argument list: bracing a single nlohmann value may
    // copy it instead of wrapping it, depending on the compiler.
    okResult(callOp(*program, "SavePersonalSession", Json::array({session(true)})));
    okResult(callOp(*program, "InsertLocalStudent", {student("st-1", "김지후").dump()}));

    model.setReply("로컬 모델의 답.");
    // The rule matches only text that holds the masked token, so getting its reply shows that the
    // token arrived in place of the name. Its answer carries the token too, which the gateway must
    // turn back before returning.
    model.setReplyRules({{.contains = "[학생1] 학생의", .reply = "[학생1] 학생은 바른 자세로 참여함."}});
    const std::string prompt = "김지후 학생의 행동특성을 써줘";

    const Json cloud = okResult(callOp(*program, "GenerateAISyncTiered", {"gpt-4o", prompt, "", "student_record"}));
    EXPECT_EQ(cloud, "김지후 학생은 바른 자세로 참여함.");
    const auto sent = model.requests("/api/personal/ai/proxy/chat");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body.find("김지후"), std::string::npos) << sent[0].body;
    EXPECT_EQ(sent[0].headers.at("Authorization"), "Bearer tok");
    const Json body = Json::parse(sent[0].body);
    EXPECT_EQ(body["messages"][1]["content"], "[학생1] 학생의 행동특성을 써줘");
    EXPECT_EQ(body["pii_masked"], true);
    EXPECT_EQ(body["tier"], "standard");
    EXPECT_EQ(body["task_type"], "student_record");
    EXPECT_TRUE(model.requests("/api/chat").empty()) << "a cloud answer is not proof-read locally";

    // Dropping the first round's requests lets the checks below count only what the second call
    // sends.
    model.clearRequests();
    // Consent is withdrawn while the program runs, and the next call must already follow it.
    okResult(callOp(*program, "SavePersonalSession", Json::array({session(false)})));
    const Json local = okResult(callOp(*program, "GenerateAISyncTiered", {"gpt-4o", prompt, "", "student_record"}));
    EXPECT_EQ(local, "로컬 모델의 답.");
    EXPECT_TRUE(model.requests("/api/personal/ai/proxy/chat").empty());
    const auto chats = model.requests("/api/chat");
    ASSERT_EQ(chats.size(), 3u) << "the answer and its two proof-reading passes";
    const Json first = Json::parse(chats[0].body);
    EXPECT_EQ(first["model"], "qwen2.5:1.5b");
    // The model stays on this computer, so it gets the prompt with the real name.
    EXPECT_EQ(first["messages"][1]["content"], prompt);
}

// Names and numbers written the ways the plain patterns used to miss: no name and no number reaches the
// proxy, and the answer comes back with the names in place.
TEST_F(GatewayProcess, NoNameOrNumberReachesTheProxyHoweverItIsWritten) {
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());
    okResult(callOp(*program, "SetAppMode", {"personal"}));
    okResult(callOp(*program, "SavePersonalSession", Json::array({session(true)})));
    okResult(callOp(*program, "InsertLocalStudent", {student("st-1", "김지후").dump()}));
    okResult(callOp(*program, "InsertLocalStudent", {student("st-2", "이서연", 2).dump()}));
    model.setReply("[학생1] 학생은 성실함.");

    struct Case {
        std::string prompt;
        std::string answer;  // "[학생1]" turned back into the first name found
    };
    // Token numbers do not follow the order in the prompt: the second case names the other student
    // first, yet token 1 turns back into st-1's given name. The last case mentions only st-2, who
    // then gets number 1. A name written without its surname comes back that way, while decomposed
    // or invisibly split spellings come back as the full roster name.
    const std::vector<Case> cases = {
        {"지후가 발표를 잘했어. 행동특성을 써줘", "지후 학생은 성실함."},
        {"서연이는 친구를 잘 도와. 지후에게도 친절해", "지후 학생은 성실함."},
        {"지후 학생의 행동특성", "지후 학생은 성실함."},
        {"\u1100\u1175\u11B7\u110C\u1175\u1112\u116E의 태도", "김지후 학생은 성실함."},  // decomposed
        {"김\u200B지후와 이\u200D서\u2060연의 관계", "김지후 학생은 성실함."},
        {"서연이 보호자 ０１０－９８７６－５４３２, +82 10-9876-5432, (031) 555-4321, 010/9876/5432",
         "서연 학생은 성실함."},
    };
    // Given names and single digit groups are listed so that a partly masked name or number also
    // fails. Full-width digits and decomposed letters need their own entries because find compares
    // bytes.
    const std::vector<std::string> secrets = {"김지후", "이서연", "지후", "서연", "9876", "5432", "4321",
                                              "９８７６", "５４３２", "\u110C\u1175\u1112\u116E"};
    int leaked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        model.clearRequests();
        const Json answer =
            okResult(callOp(*program, "GenerateAISyncTiered", {"gpt-4o", c.prompt, "", "student_record"}));
        EXPECT_EQ(answer, c.answer);
        const auto sent = model.requests("/api/personal/ai/proxy/chat");
        ASSERT_EQ(sent.size(), 1u) << "the masked request went to the proxy";
        EXPECT_EQ(Json::parse(sent[0].body)["pii_masked"], true);
        const std::string content = Json::parse(sent[0].body)["messages"].dump(-1, ' ', false);
        for (const auto& secret : secrets) {
            if (content.find(secret) != std::string::npos) {
                ++leaked;
                ADD_FAILURE() << secret << " reached the proxy: " << content;
            }
        }
    }
    EXPECT_EQ(leaked, 0);
}

TEST_F(GatewayProcess, EndingTheProgramDuringAStreamExitsCleanly) {
    // 400 pieces 25 ms apart last about ten seconds, so the stream is still under way when the
    // signal arrives.
    std::vector<std::string> slow(400, R"({"message":{"content":"조각 "}})" "\n");
    model.script("/api/chat", {.chunks = slow, .chunkGap = 25ms});
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());

    // The reader is attached before the stream starts so that its first events are not missed.
    EventReader events(*program);
    okResult(callOp(*program, "GenerateAIStreamTiered", {"gemma2:2b", "", "써줘", "", "general"}));
    ASSERT_TRUE(events.waitFor("event: ai:chunk", 10s));

    program->process->kill(SIGTERM);
    const auto code = program->process->wait(10s);
    ASSERT_TRUE(code.has_value()) << "the program did not end\n" << program->process->output();
    // Exit code 0 means the program handled SIGTERM and ended by itself; the signal's default
    // action would have killed it without one.
    EXPECT_EQ(*code, 0) << program->process->output();
    EXPECT_EQ(program->process->output().find("a stream was still running"), std::string::npos)
        << program->process->output();
    EXPECT_TRUE(events.waitForEnd(5s)) << "the event stream is closed";
    // With the event stream closed nothing more can arrive, so a wait of 0 ms is enough to search
    // what was received.
    EXPECT_FALSE(events.waitFor("event: ai:done", 0ms)) << "a stream cut short is not reported as done";
}

}  // namespace
}  // namespace mv
