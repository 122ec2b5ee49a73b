// The NEIS bridge under load: a class of 35 students with behaviour opinions of NEIS length in an
// encrypted store, the real bridge server on an ephemeral loopback port, and concurrent clients that each
// send a fixed number of requests (keep-alive, as a browser does) within a time limit. Reports requests
// per second, p50 and p99 latency and the failed requests (any answer but 200 with 35 records).
//
//   build/dev/bench/marovinta_bench --benchmark_filter=NeisBridge
//
// BM_NeisBridge_VsStaticFloor runs the bridge and its floor, a minimal cpp-httplib server replying the
// same bytes from memory, under one raw-socket load generator in the same run and prints the ratio.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_home.hpp"
#include "core/startup/app.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "records/neis/neis_bridge.hpp"
#include "records/notes/opinion.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStudents = 35;
constexpr int kRequestsPerClient = 2000;
constexpr auto kTimeLimit = std::chrono::seconds(20);

// About 480 syllables of Korean text (NEIS allows 500 characters for this field).
std::string opinionText(int student) {
    const std::string sentence = "수업 시간에 적극적으로 참여하며 친구들과 협력하여 과제를 해결함. ";
    std::string out = std::to_string(student) + "번 학생은 ";
    while (out.size() < 1400) out += sentence;
    return out;
}

// A throw-away home with a key, a store holding the class, and the bridge serving it.
struct BridgeFixture {
    BridgeFixture() {
        root = mv::bench::openBenchHome(app, "bridge");
        for (int n = 1; n <= kStudents; ++n) {
            const std::string id = "bench-" + std::to_string(n);
            if (!app.secureDB->run("INSERT INTO local_students (id, student_number, name, grade, class_num) "
                                   "VALUES (?, ?, ?, 2, 3)",
                                   id, n, "학생" + std::to_string(n)))
                std::abort();
            if (!mv::SaveOpinionRecord(app, id, opinionText(n))) std::abort();
        }
        app.interfaceOrigins = {"http://127.0.0.1:1"};
        server = std::make_unique<mv::NeisBridgeServer>(app, mv::NeisBridgeOptions{.port = 0});
        if (!server->bind()) std::abort();
        thread = std::thread([this] { (void)server->run(); });
    }
    ~BridgeFixture() {
        server->stop();
        thread.join();
        server.reset();
        app.secureDB.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    mv::App app;
    std::unique_ptr<mv::NeisBridgeServer> server;
    std::thread thread;
};

BridgeFixture& fixture() {
    static BridgeFixture f;
    return f;
}

// state.range(0): concurrent clients; state.range(1): 1 to send a NEIS page's Origin header (the
// allow-list setting is then read on every request).
void BM_NeisBridge_ClassOf35(benchmark::State& state) {
    BridgeFixture& f = fixture();
    const int clients = static_cast<int>(state.range(0));
    const bool withOrigin = state.range(1) != 0;
    const int port = f.server->port();
    httplib::Headers headers{{"Host", "localhost:" + std::to_string(port)}};
    if (withOrigin) headers.emplace("Origin", "https://sen.neis.go.kr");

    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(clients);
        std::atomic<long> failed{0};
        const auto deadline = Clock::now() + kTimeLimit;
        const auto started = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", port);
                client.set_keep_alive(true);
                client.set_read_timeout(10, 0);
                auto& mine = latencies[c];
                mine.reserve(kRequestsPerClient);
                for (int i = 0; i < kRequestsPerClient && Clock::now() < deadline; ++i) {
                    const auto sent = Clock::now();
                    auto res = client.Get("/api/neis/opinions?type=behavior", headers);
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
                    // 35 records: the body names the last student exactly once.
                    if (!res || res->status != 200 || res->body.find("\"number\":35,") == std::string::npos) ++failed;
                }
            });
        }
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

        std::vector<double> all;
        for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
        std::ranges::sort(all);
        const auto percentile = [&all](double p) {
            return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
        };
        state.SetIterationTime(seconds);
        state.counters["requests"] = static_cast<double>(all.size());
        state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["p50_us"] = percentile(0.50);
        state.counters["p99_us"] = percentile(0.99);
        state.counters["max_us"] = all.empty() ? 0.0 : all.back();
        state.counters["failed"] = static_cast<double>(failed.load());
        if (failed.load() != 0) state.SkipWithError("some requests failed");
    }
}
BENCHMARK(BM_NeisBridge_ClassOf35)
    ->ArgNames({"clients", "origin"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Args({32, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The two halves of one answer without HTTP: the store query with 35 decryptions, and the JSON body.
void BM_NeisBridge_Collect35(benchmark::State& state) {
    BridgeFixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(mv::collectNeisAutoRecords(f.app, "behavior", ""));
}
BENCHMARK(BM_NeisBridge_Collect35)->Unit(benchmark::kMicrosecond);

void BM_NeisBridge_Body35(benchmark::State& state) {
    const auto records = mv::collectNeisAutoRecords(fixture().app, "behavior", "");
    for (auto _ : state) benchmark::DoNotOptimize(mv::neisRecordsBody(records));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mv::neisRecordsBody(records).size()));
}
BENCHMARK(BM_NeisBridge_Body35)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// One keep-alive client as wrk runs it: a request, the whole answer, the next request; a new connection
// when the server closes one (httplib ends a connection after a few requests). Counts answers that are
// not 200 with exactly the expected body.
class LoopbackClient {
public:
    LoopbackClient(int port, std::string request) : port_(port), request_(std::move(request)) {}
    ~LoopbackClient() { disconnect(); }

    // One request and its answer; false on any failure.
    bool roundTrip(const std::string& expected) {
        if (fd_ < 0 && !connect()) return false;
        if (!sendAll(request_)) return fail();
        // Head.
        buffer_.clear();
        std::size_t headEnd;
        while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
            if (!receive()) return fail();
        const std::string_view head(buffer_.data(), headEnd + 2);
        const bool ok = head.starts_with("HTTP/1.1 200 ");
        const bool closing = contains(head, "\r\nConnection: close\r\n");
        const auto lengthAt = head.find("\r\nContent-Length: ");
        if (lengthAt == std::string_view::npos) return fail();
        const std::size_t length = std::strtoull(head.data() + lengthAt + 18, nullptr, 10);
        // Body.
        const std::size_t bodyStart = headEnd + 4;
        while (buffer_.size() < bodyStart + length)
            if (!receive()) return fail();
        const bool same = std::string_view(buffer_).substr(bodyStart) == expected;
        if (closing) disconnect();
        return ok && same;
    }

private:
    static bool contains(std::string_view head, std::string_view what) {
        return head.find(what) != std::string_view::npos;
    }
    bool connect() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
        return true;
    }
    void disconnect() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool fail() {
        disconnect();
        return false;
    }
    bool sendAll(std::string_view data) {
        while (!data.empty()) {
            const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool receive() {
        char chunk[64 * 1024];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int port_;
    std::string request_;
    std::string buffer_;
    int fd_ = -1;
};

struct LoadResult {
    long requests = 0;
    long errors = 0;
    double seconds = 0;
    double perSecond() const { return seconds > 0 ? static_cast<double>(requests) / seconds : 0; }
};

// `clients` connections sending requests back to back for `duration`.
LoadResult load(int port, const std::string& request, const std::string& expected, int clients,
                std::chrono::milliseconds duration) {
    std::atomic<long> requests{0};
    std::atomic<long> errors{0};
    const auto started = Clock::now();
    const auto deadline = started + duration;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            LoopbackClient client(port, request);
            long mine = 0;
            long failed = 0;
            while (Clock::now() < deadline) {
                if (!client.roundTrip(expected)) ++failed;
                ++mine;
            }
            requests += mine;
            errors += failed;
        });
    }
    for (auto& t : threads) t.join();
    return {requests.load(), errors.load(), std::chrono::duration<double>(Clock::now() - started).count()};
}

// The floor: cpp-httplib with its defaults, one route that answers with the same body from memory. Its
// sockets get what the bridge's get, so the floor is not held back by them: no delay, and a listen
// backlog above httplib's 5 (with it, connections opened in a burst lose their first SYN for a second).
struct StaticFloor {
    explicit StaticFloor(std::string body) : body(std::move(body)) {
        http.set_tcp_nodelay(true);
        http.set_socket_options([this](int sock) {
            const int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listening = sock;
        });
        http.Get(mv::kNeisBridgePath, [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(this->body, "application/json");
        });
        port = http.bind_to_any_port("127.0.0.1");
        if (port <= 0) std::abort();
        ::listen(listening, SOMAXCONN);
        thread = std::thread([this] { http.listen_after_bind(); });
        while (!http.is_running()) std::this_thread::yield();
    }
    ~StaticFloor() {
        http.stop();
        thread.join();
    }
    std::string body;
    httplib::Server http;
    int port = 0;
    int listening = -1;
    std::thread thread;
};

// state.range(0): 1 to keep answers until the next write (the bridge as shipped), 0 to read every time;
// state.range(1): 1 to send a NEIS page's Origin header. Floor and bridge take turns, three rounds of
// 1.5 s each after a warm-up.
void BM_NeisBridge_VsStaticFloor(benchmark::State& state) {
    BridgeFixture& f = fixture();
    const bool cached = state.range(0) != 0;
    const std::string origin = state.range(1) != 0 ? "Origin: https://sen.neis.go.kr\r\n" : "";
    constexpr int kClients = 8;
    std::unique_ptr<mv::NeisBridgeServer> uncached;
    std::thread uncachedThread;
    int bridgePort = f.server->port();
    if (!cached) {
        uncached = std::make_unique<mv::NeisBridgeServer>(f.app, mv::NeisBridgeOptions{.port = 0, .cacheAnswers = false});
        bridgePort = uncached->bind().value();
        uncachedThread = std::thread([&] { (void)uncached->run(); });
    }
    const std::string expected = mv::neisRecordsBody(mv::collectNeisAutoRecords(f.app, "behavior", ""));
    StaticFloor floor(expected);
    const auto request = [&origin](int port) {
        return "GET /api/neis/opinions?type=behavior HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
               "\r\nAccept: */*\r\n" + origin + "\r\n";
    };

    for (auto _ : state) {
        (void)load(floor.port, request(floor.port), expected, kClients, std::chrono::milliseconds(300));
        (void)load(bridgePort, request(bridgePort), expected, kClients, std::chrono::milliseconds(300));
        LoadResult floorTotal, bridgeTotal;
        for (int round = 0; round < 3; ++round) {
            for (auto [port, total] : {std::pair{floor.port, &floorTotal}, std::pair{bridgePort, &bridgeTotal}}) {
                const LoadResult r = load(port, request(port), expected, kClients, std::chrono::milliseconds(1500));
                total->requests += r.requests;
                total->errors += r.errors;
                total->seconds += r.seconds;
            }
        }
        state.SetIterationTime(bridgeTotal.seconds);
        state.counters["bridge_req_per_s"] = bridgeTotal.perSecond();
        state.counters["floor_req_per_s"] = floorTotal.perSecond();
        state.counters["ratio"] = bridgeTotal.perSecond() / floorTotal.perSecond();
        state.counters["errors"] = static_cast<double>(bridgeTotal.errors + floorTotal.errors);
        if (bridgeTotal.errors + floorTotal.errors != 0) state.SkipWithError("some requests failed");
    }
    if (uncached) {
        uncached->stop();
        uncachedThread.join();
    }
}
BENCHMARK(BM_NeisBridge_VsStaticFloor)
    ->ArgNames({"cached", "origin"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
