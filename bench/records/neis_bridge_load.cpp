// The NEIS bridge of the headless program as a NEIS page calls it, against its floor in the same run:
// wrk with 4 threads and 8 keep-alive connections sending the NEIS Origin, first to `static_floor` (a
// bare cpp-httplib server in a process of its own replying the bridge's bytes from memory), then to the
// bridge serving a class of 35 with behaviour opinions of NEIS length; turn about for five rounds.
// Prints requests per second per round, the medians and their ratio (goal: at least 0.7x).
//
//   neis_bridge_load [seconds per run=3]
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr int kStudents = 35;
constexpr int kRounds = 5;
constexpr const char* kOrigin = "https://sen.neis.go.kr";
constexpr const char* kTarget = "/api/neis/opinions?type=behavior";

// About 480 syllables of Korean text (NEIS allows 500 characters for this field).
std::string opinionText(int student) {
    const std::string sentence = "수업 시간에 적극적으로 참여하며 친구들과 협력하여 과제를 해결함. ";
    std::string out = std::to_string(student) + "번 학생은 ";
    while (out.size() < 1400) out += sentence;
    return out;
}

struct WrkRun {
    double perSecond = 0;
    bool clean = false;  // every answer a 2xx, no socket errors
};

WrkRun wrk(int port, int seconds) {
    const std::string command = "wrk -t4 -c8 -d" + std::to_string(seconds) + "s -H 'Origin: " + kOrigin +
                                "' -H 'Host: localhost:" + std::to_string(port) + "' 'http://127.0.0.1:" +
                                std::to_string(port) + kTarget + "' 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {};
    std::string out;
    std::array<char, 4096> chunk;
    while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) out += chunk.data();
    WrkRun run;
    std::smatch m;
    if (std::regex_search(out, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) run.perSecond = std::stod(m[1]);
    run.clean = run.perSecond > 0 && out.find("Non-2xx") == std::string::npos && out.find("Socket errors") == std::string::npos;
    if (!run.clean) std::fprintf(stderr, "wrk against port %d:\n%s\n", port, out.c_str());
    return run;
}

double median(std::vector<double> v) {
    std::ranges::sort(v);
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
    if (std::system("command -v wrk >/dev/null") != 0) {
        std::fprintf(stderr, "wrk is missing (scripts/install-deps installs it)\n");
        return 1;
    }
    mv::test::TempHome home;
    auto env = home.environment();
    env["ADMIN_WEB_BASE_URL"] = "";
    env["SCHOOL_SYNC_API_KEY"] = "";
    const int bridgePort = mv::test::unusedLoopbackPort();
    env["MAROVINTA_NEIS_BRIDGE_PORT"] = std::to_string(bridgePort);
    auto program = mv::test::startHeadless(env, home.tmp());
    if (!program) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    mv::test::callOp(*program, "SetAppMode", {"personal"});
    mv::test::callOp(*program, "SavePersonalSession",
                     Json::array({{{"token", "tok"}, {"email", "t@example.kr"}, {"name", "홍길동"}}}));
    for (int n = 1; n <= kStudents; ++n) {
        const std::string id = "bench-" + std::to_string(n);
        mv::test::okResult(mv::test::callOp(
            *program, "InsertLocalStudent",
            {Json{{"id", id}, {"number", n}, {"name", "학생" + std::to_string(n)}, {"grade", 2}, {"class_num", 3}, {"is_active", true}}.dump()}));
        mv::test::okResult(mv::test::callOp(*program, "SaveOpinionRecord", {id, opinionText(n)}));
    }

    // The bridge starts in the background: wait for its answer, which the floor then replies.
    std::string body;
    for (int i = 0; i < 100 && body.empty(); ++i) {
        httplib::Client client("127.0.0.1", bridgePort);
        auto res = client.Get(kTarget, {{"Host", "localhost:" + std::to_string(bridgePort)}, {"Origin", kOrigin}});
        if (res && res->status == 200) body = res->body;
        else std::this_thread::sleep_for(50ms);
    }
    if (body.find("\"number\":35,") == std::string::npos) {
        std::fprintf(stderr, "the bridge did not answer with the class of 35: %s\n", body.substr(0, 200).c_str());
        return 1;
    }
    const fs::path bodyFile = home.tmp() / "bridge-answer.json";
    std::ofstream(bodyFile, std::ios::binary) << body;
    const fs::path floorBinary = fs::canonical("/proc/self/exe").parent_path() / "static_floor";
    mv::test::ChildProcess floor(floorBinary, {bodyFile.string(), "/api/neis/opinions"}, {});
    const auto ready = floor.waitForLine("floor ready: ", 10s);
    if (!ready) return 1;
    const int floorPort = std::stoi(ready->substr(ready->find("floor ready: ") + 13));

    (void)wrk(floorPort, 1);  // warm-up of both
    (void)wrk(bridgePort, 1);
    std::vector<double> floorRates, bridgeRates;
    bool clean = true;
    for (int round = 0; round < kRounds; ++round) {
        const WrkRun f = wrk(floorPort, seconds);
        const WrkRun b = wrk(bridgePort, seconds);
        clean = clean && f.clean && b.clean;
        floorRates.push_back(f.perSecond);
        bridgeRates.push_back(b.perSecond);
        std::printf("round %d: bridge %.0f req/s, floor %.0f req/s (%.2fx)\n", round + 1, b.perSecond, f.perSecond,
                    b.perSecond / f.perSecond);
    }
    const double ratio = median(bridgeRates) / median(floorRates);
    std::printf("NEIS bridge, class of 35 (%zu bytes), wrk -t4 -c8 keep-alive with the NEIS Origin: %.0f req/s\n",
                body.size(), median(bridgeRates));
    std::printf("floor, bare cpp-httplib server replying the same bytes in its own process: %.0f req/s\n",
                median(floorRates));
    std::printf("ratio: %.2fx (goal >= 0.7x)%s\n", ratio, clean ? "" : "; some requests failed");

    floor.kill(SIGTERM);
    floor.wait(5s);
    program->process->kill(SIGTERM);
    program->process->wait(5s);
    return clean ? 0 : 1;
}
