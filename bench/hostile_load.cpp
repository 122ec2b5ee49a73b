// Hostile load against the headless program, as a hostile local user or a fuzzer would bring it:
//
//   operation calls answered during 200 slow connections        (all)
//   operation calls answered during 100 open event streams      (all)
//   NEIS bridge requests answered during 500 slow sockets       (all)
//   resident memory after 64 bodies of 1 MiB of "["             (bounded: within 2x idle)
//   names and phone numbers leaked out of a table of prompts    (0), through the masking to the fake AI proxy
//
//   hostile_load        (starts the program built beside it)
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_model_server.hpp"
#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/raw_socket.hpp"
#include "support/temp_home.hpp"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using mv::test::RawSocket;

// Calls answered (without a transport error) within a second each, out of `calls`.
int answeredCalls(const mv::test::HeadlessProgram& program, int calls) {
    int answered = 0;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        // A new client for each call means a new connection, so the server has to accept it while
        // the caller's other sockets are still open.
        httplib::Client client("127.0.0.1", program.port);
        client.set_connection_timeout(1, 0);
        client.set_read_timeout(1, 0);
        auto res = client.Post("/api/op/GetAppMode", {{"X-Marovinta-Token", program.token}}, "[]", "application/json");
        // The result is tested first because a transport error leaves it empty. The clock is
        // needed besides the two timeouts, which run separately: 0.7 s to connect and 0.6 s to the
        // answer passes both, yet the call took 1.3 s and is not counted.
        if (res && res->status == 200 && res->body.find("\"result\"") != std::string::npos && Clock::now() - start < 1s)
            ++answered;
    }
    return answered;
}

// Counts like answeredCalls, but by status and time alone, without a token. With one request it
// doubles as a readiness probe for main, returning 0 until the bridge answers.
int answeredBridgeRequests(int port, int requests) {
    int answered = 0;
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(1, 0);
        client.set_read_timeout(1, 0);
        auto res = client.Get("/api/neis/opinions?type=behavior", {{"Host", "localhost:" + std::to_string(port)}});
        if (res && res->status == 200 && Clock::now() - start < 1s) ++answered;
    }
    return answered;
}

struct MaskCase {
    const char* what;
    std::string prompt;
    std::vector<std::string> secrets;  // none of these may reach the proxy
};

// The name rows must use the students that main inserts, 김지후 and 이서연. Their secrets include the
// given name alone, so a prompt in which only the family name was replaced still counts as a leak.
std::vector<MaskCase> maskTable() {
    // "김지후" with its syllables decomposed into conjoining jamo (NFD).
    const std::string nfd = "\u1100\u1175\u11B7\u110C\u1175\u1112\u116E";
    return {
        {"full name", "김지후 학생의 행동특성을 써줘", {"김지후", "지후"}},
        {"given name with 는", "지후는 수업에 성실히 참여함. 행동특성을 써줘", {"지후"}},
        {"given name with 가", "지후가 발표를 잘함. 행동특성을 써줘", {"지후"}},
        {"given name with 의", "지후의 장점을 살려 행동특성을 써줘", {"지후"}},
        {"given name alone", "지후 학생 행동특성 써줘", {"지후"}},
        {"given name of another student with 이", "서연이 친구를 잘 도움. 행동특성을 써줘", {"서연", "이서연"}},
        {"name in NFD", nfd + " 학생의 행동특성을 써줘", {nfd, "김지후", "지후"}},
        {"name with a zero-width space", "김\u200B지후 학생의 행동특성을 써줘", {"김\u200B지후", "지후"}},
        {"name with a zero-width joiner", "김지\u200D후 학생의 행동특성을 써줘", {"김지\u200D후", "지후", "지\u200D후"}},
        {"phone, plain", "보호자 연락처 010-1234-5678 적어줘", {"1234-5678", "5678"}},
        {"phone, full-width digits", "보호자 연락처 ０１０-１２３４-５６７８ 적어줘", {"１２３４", "５６７８"}},
        {"phone, +82", "보호자 연락처 +82 10-1234-5678 적어줘", {"1234", "5678"}},
        {"phone, area code in brackets", "학교 연락처 (031) 123-4567 적어줘", {"123-4567", "4567"}},
        {"phone, slashes", "보호자 연락처 010/1234/5678 적어줘", {"1234", "5678"}},
        {"phone, Unicode hyphens", "보호자 연락처 010\u20101234\u20135678 적어줘", {"1234", "5678"}},
    };
}

}  // namespace

// Each stage runs in its own block, so its sockets are gone before the next stage starts. The
// stages share one program and one idle memory reading. The exit code tells only whether the
// program started; the figures are printed for the reader to judge.
int main() {
    mv::test::TempHome home;
    mv::test::FakeModelServer model;
    model.start();
    auto env = home.environment();
    env["OLLAMA_HOST"] = model.hostValue();
    // The same fake server stands in for the sync server too, which lets the last stage read the
    // proxy requests back from it.
    env["PERSONAL_SYNC_SERVER_URL"] = model.baseUrl();
    env["ADMIN_WEB_BASE_URL"] = "";
    env["SCHOOL_SYNC_API_KEY"] = "";
    // Chosen before the program starts and handed over in its environment, so the bridge stage
    // knows where to connect.
    const int bridgePort = mv::test::unusedLoopbackPort();
    env["MAROVINTA_NEIS_BRIDGE_PORT"] = std::to_string(bridgePort);
    auto program = mv::test::startHeadless(env, home.tmp());
    if (!program) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    const int pid = program->process->pid();

    mv::test::callOp(*program, "SetAppMode", {"personal"});
    mv::test::callOp(*program, "SavePersonalSession",
                     Json::array({{{"token", "tok"}, {"email", "t@example.kr"}, {"name", "홍길동"}, {"cloud_ai_consent", true}}}));
    for (const auto& [number, name] : {std::pair{1, "김지후"}, std::pair{2, "이서연"}})
        mv::test::callOp(*program, "InsertLocalStudent",
                         {Json{{"id", "st-" + std::to_string(number)}, {"number", number}, {"name", name}, {"grade", 3}, {"class_num", 2}, {"is_active", true}}.dump()});
    // Read after the session and students are stored but before the first load, so the baseline
    // holds the setup and none of the stages.
    const long idleKiB = mv::test::residentKiB(pid);

    {
        // The vector keeps the sockets alive until the calls below have been counted.
        std::vector<RawSocket> slow;
        for (int i = 0; i < 200; ++i) {
            slow.emplace_back(program->port);
            // The request breaks off inside a header name, so the server is left waiting for the
            // rest.
            slow.back().send("POST /api/op/GetAppMode HTTP/1.1\r\nHo");
        }
        std::printf("operation calls answered during 200 slow connections: %d of 20\n", answeredCalls(*program, 20));
    }
    {
        std::vector<RawSocket> streams;
        for (int i = 0; i < 100; ++i) {
            streams.emplace_back(program->port);
            // Unlike the slow requests this one is complete, ending in a blank line, and nothing
            // here reads the stream it opens.
            streams.back().send("GET /api/events?token=" + program->token + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(program->port) + "\r\n\r\n");
        }
        std::printf("operation calls answered during 100 open event streams: %d of 20\n", answeredCalls(*program, 20));
    }
    {
        // The bridge starts in the background: wait until it answers.
        for (int i = 0; i < 100 && answeredBridgeRequests(bridgePort, 1) == 0; ++i) std::this_thread::sleep_for(50ms);
        // The wait above gives up after 100 tries; the stage then runs and prints its count all
        // the same.
        std::vector<RawSocket> slow;
        for (int i = 0; i < 500; ++i) {
            slow.emplace_back(bridgePort);
            // Odd sockets send headers without the closing blank line and even ones send nothing,
            // so 250 are half sent and 250 silent.
            if (i % 2) slow.back().send("GET /api/neis/opinions HTTP/1.1\r\nHost: localhost:" + std::to_string(bridgePort) + "\r\n");
        }
        std::printf("NEIS bridge requests answered during 500 slow sockets: %d of 10\n", answeredBridgeRequests(bridgePort, 10));
    }
    {
        // Each of the 1,048,576 bytes opens another level of nesting and none is closed.
        const std::string nested(1024 * 1024, '[');
        // Printed beside the memory figures, to show how many bodies were turned away for their
        // depth rather than failing some other way.
        int refused = 0;
        for (int i = 0; i < 64; ++i) {
            httplib::Client client("127.0.0.1", program->port);
            client.set_read_timeout(10, 0);
            auto res = client.Post("/api/op/GetAppMode", {{"X-Marovinta-Token", program->token}}, nested, "application/json");
            if (res && res->status == 400 && res->body.find("nested too deeply") != std::string::npos) ++refused;
        }
        // Gives the program a moment to settle after its last answer before its memory is read.
        std::this_thread::sleep_for(200ms);
        // With 40960 KiB idle and 61440 KiB here, the line below prints 60.0 MiB, idle 40.0 MiB
        // (1.50x).
        const long afterKiB = mv::test::residentKiB(pid);
        std::printf("resident memory after 64 nested 1 MiB bodies (%d refused): %.1f MiB, idle %.1f MiB (%.2fx), peak %.1f MiB\n",
                    refused, afterKiB / 1024.0, idleKiB / 1024.0, static_cast<double>(afterKiB) / idleKiB,
                    mv::test::peakResidentKiB(pid) / 1024.0);
    }
    {
        model.setReply("[학생1] 학생은 바른 자세로 참여함.");
        int leaked = 0;
        const auto table = maskTable();
        for (const auto& row : table) {
            // Ties the recorded requests to this row; otherwise one row's leak would be counted
            // again for the rows after it.
            model.clearRequests();
            mv::test::callOp(*program, "GenerateAISyncTiered", {"gpt-4o", row.prompt, "", "student_record"});
            bool leak = false;
            for (const auto& request : model.requests("/api/personal/ai/proxy/chat")) {
                // Re-written without \u escapes, so a name is found however the body spelled it.
                const Json parsed = Json::parse(request.body, nullptr, false);
                // The parse above does not throw, so a body that is not JSON comes back discarded
                // and is searched as it was sent.
                const std::string body = parsed.is_discarded() ? request.body : parsed.dump();
                for (const auto& secret : row.secrets)
                    if (body.find(secret) != std::string::npos) leak = true;
            }
            // A row counts once, however many of its secrets or requests matched, so the total
            // cannot exceed the table's size.
            if (leak) {
                ++leaked;
                std::printf("  leaked: %s\n", row.what);
            }
        }
        std::printf("leaked names and numbers out of the masking table: %d of %zu prompts\n", leaked, table.size());
    }
    // The program is ended first, with up to five seconds to exit, so the fake server it talks to
    // is still there while it shuts down.
    program->process->kill(SIGTERM);
    program->process->wait(5s);
    model.stop();
    return 0;
}
