// The NEIS bridge under load: a class of 35 students with behaviour opinions of NEIS length in an
// encrypted store, the real bridge server on an ephemeral loopback port, and concurrent clients that each
// send a fixed number of requests (keep-alive, as a browser does) within a time limit. Reports requests
// per second, p50 and p99 latency and the failed requests (any answer but 200 with 35 records).
//
//   build/dev/bench/marovinta_bench --benchmark_filter=NeisBridge
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/app.hpp"
#include "core/secure_db.hpp"
#include "core/settings.hpp"
#include "records/neis_bridge.hpp"
#include "records/opinion.hpp"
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
        std::string pattern = (fs::temp_directory_path() / "mvbench-bridge-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        for (const char* sub : {"home/.config", "appdata"}) fs::create_directories(root / sub);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        if (!mv::securecrypto::InitKey() || !mv::securecrypto::KeyLoaded()) std::abort();
        if (!mv::initSecureDB(app) || !mv::ensureSettingsTable(app)) std::abort();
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
