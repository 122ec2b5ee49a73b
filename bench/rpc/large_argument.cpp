// An operation with a 1 MiB string argument over the shell transport, against its floor: a bare
// cpp-httplib server on the same machine echoing the same body. Both run in this process, one after the
// other, with one keep-alive client each; prints the medians and their ratio (goal: at most 1.5x).
//
//   large_argument [calls=200] [bytes=1048576]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "rpc/transport.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double medianMs(std::vector<double> v) {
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

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    const std::size_t bytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024 * 1024;
    // Base64-like text, as documents travel.
    std::string text(bytes, 'A');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[i * 7 % 64];
    const std::string body = "[\"" + text + "\"]";

    // The floor: the same library, no checks, the body straight back.
    httplib::Server floor;
    floor.set_tcp_nodelay(true);
    floor.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "application/json"); });
    const int floorPort = floor.bind_to_any_port("127.0.0.1");
    std::thread floorThread([&] { floor.listen_after_bind(); });

    mv::OpRegistry ops;
    ops.add("EchoText", [](std::string value) { return value; });
    mv::EventHub events;
    mv::ShellTransport transport(ops, events, {}, {});
    if (!transport.bind()) return 1;
    std::thread transportThread([&] { transport.run(); });
    while (!floor.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    httplib::Client floorClient("127.0.0.1", floorPort);
    floorClient.set_keep_alive(true);
    const auto floorTimes = timeCalls(calls, [&] {
        auto res = floorClient.Post("/echo", body, "application/json");
        if (!res || res->body.size() != body.size()) std::exit(2);
    });

    httplib::Client client("127.0.0.1", transport.port());
    client.set_keep_alive(true);
    const httplib::Headers headers{{"X-Marovinta-Token", transport.token()}};
    const auto opTimes = timeCalls(calls, [&] {
        auto res = client.Post("/api/op/EchoText", headers, body, "application/json");
        if (!res || res->status != 200 || res->body.size() != text.size() + 13) std::exit(3);
    });

    const double floorMs = medianMs(floorTimes), opMs = medianMs(opTimes);
    std::printf("operation with a %zu-byte string argument: %.2f ms (median of %d)\n", bytes, opMs, calls);
    std::printf("floor, bare cpp-httplib echo of the same body: %.2f ms\n", floorMs);
    std::printf("ratio: %.2fx (goal <= 1.5x)\n", opMs / floorMs);

    transport.stop();
    transportThread.join();
    floor.stop();
    floorThread.join();
    return 0;
}
