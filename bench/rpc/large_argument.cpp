// An operation with a 1 MiB string argument over the shell transport, against its floor: a bare
// cpp-httplib server echoing the same body. Each server runs in a process of its own (this program
// started with --serve for the transport, `static_floor` beside it for the floor), so allocator settings
// and threads of one never slow the other or the client here. One keep-alive client each, servers taken
// turn about for five rounds; prints the medians and their ratio (goal: at most 1.5x).
//
//   large_argument [calls=200] [bytes=1048576]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "rpc/transport.hpp"
#include "support/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 5;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class Call>
std::vector<double> timeCalls(int calls, Call&& call) {
    for (int i = 0; i < 10; ++i) call();  // warm up: connection, buffers, parser
    std::vector<double> out;
    for (int i = 0; i < calls; ++i) {
        const auto start = Clock::now();
        call();
        out.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return out;
}

// The transport with one operation that hands its argument back, until the parent ends it.
int serve() {
    mv::OpRegistry ops;
    ops.add("EchoText", [](std::string value) { return value; });
    mv::EventHub events;
    mv::ShellTransport transport(ops, events, {}, {});
    if (!transport.bind()) return 1;
    std::printf("transport ready: %d %s\n", transport.port(), transport.token().c_str());
    std::fflush(stdout);
    transport.run();
    return 0;
}

// The rest of a "<prefix><rest>" line, waiting for it.
std::string lineAfter(mv::test::ChildProcess& child, const std::string& prefix) {
    const auto line = child.waitForLine(prefix, 10s);
    if (!line) {
        std::fprintf(stderr, "no \"%s\" line: %s\n", prefix.c_str(), child.output().c_str());
        std::exit(1);
    }
    return line->substr(line->find(prefix) + prefix.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--serve") return serve();
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::size_t bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024 * 1024;
    // Base64-like text, as documents travel.
    std::string text(bytes, 'A');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
    const std::string body = "[\"" + text + "\"]";

    const fs::path self = fs::canonical("/proc/self/exe");
    mv::test::ChildProcess floorProcess(self.parent_path() / "static_floor", {"/dev/null", "/unused"}, {});
    const int floorPort = std::stoi(lineAfter(floorProcess, "floor ready: "));
    mv::test::ChildProcess transportProcess(self, {"--serve"}, {});
    const std::string ready = lineAfter(transportProcess, "transport ready: ");
    const int transportPort = std::stoi(ready.substr(0, ready.find(' ')));
    std::string token = ready.substr(ready.find(' ') + 1);
    while (!token.empty() && (token.back() == '\r' || token.back() == '\n')) token.pop_back();

    httplib::Client floorClient("127.0.0.1", floorPort);
    floorClient.set_keep_alive(true);
    httplib::Client client("127.0.0.1", transportPort);
    client.set_keep_alive(true);
    client.set_read_timeout(30, 0);
    const httplib::Headers headers{{"X-Marovinta-Token", token}};

    std::vector<double> floorRounds, opRounds;
    for (int round = 0; round < kRounds; ++round) {
        floorRounds.push_back(median(timeCalls(calls, [&] {
            auto res = floorClient.Post("/echo", body, "application/json");
            if (!res || res->body.size() != body.size()) std::exit(2);
        })));
        opRounds.push_back(median(timeCalls(calls, [&] {
            auto res = client.Post("/api/op/EchoText", headers, body, "application/json");
            if (!res || res->status != 200 || res->body.size() != text.size() + 13) std::exit(3);
        })));
        std::printf("round %d: operation %.2f ms, floor %.2f ms (%.2fx)\n", round + 1, opRounds.back(),
                    floorRounds.back(), opRounds.back() / floorRounds.back());
    }
    const double floorMs = median(floorRounds), opMs = median(opRounds);
    std::printf("operation with a %zu-byte string argument: %.2f ms (median of %d rounds of %d calls)\n", bytes, opMs,
                kRounds, calls);
    std::printf("floor, bare cpp-httplib echo of the same body in its own process: %.2f ms\n", floorMs);
    std::printf("ratio: %.2fx (goal <= 1.5x)\n", opMs / floorMs);

    transportProcess.kill(SIGTERM);
    floorProcess.kill(SIGTERM);
    transportProcess.wait(5s);
    floorProcess.wait(5s);
    return 0;
}
