// A draft against the class's other texts: `ComputeRecordSimilarity` of one behaviour opinion of about
// 400 characters against 35 peers (a class) and 1,000 (a whole year's adopted texts). Each call is timed
// on its own; the run reports p50 and p99.
//
//   build/dev/bench/marovinta_bench --benchmark_filter=RecordSimilarity
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/textsim.hpp"

namespace {

// A plausible opinion: shared stock phrases, varied by the student's number so peers differ.
std::string opinion(int n) {
    static const std::vector<std::string> phrases = {
        "수업 시간에 적극적으로 발표하며", "친구들과 협력하여 과제를 해결함.", "맡은 역할에 책임감을 가지고 성실히 임함.",
        "독서를 즐기며 폭넓은 지식을 쌓음.", "질문이 많고 탐구심이 뛰어남.", "학급 행사에서 리더십을 발휘함.",
        "어려움을 겪는 친구를 먼저 도와줌.", "꾸준한 노력으로 학업 성취가 향상됨."};
    std::string text;
    for (int i = 0; i < 14; ++i) text += phrases[static_cast<std::size_t>((n * 7 + i * 3) % 8)] + " ";
    return text + std::to_string(n) + "번 학생의 고유한 활동 내용을 덧붙임.";
}

void similarity(benchmark::State& state) {
    const int peers = static_cast<int>(state.range(0));
    nlohmann::json list = nlohmann::json::array();
    for (int n = 1; n <= peers; ++n) list.push_back(opinion(n));
    const std::string peersJson = list.dump();
    const std::string draft = opinion(peers + 1);

    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto started = Clock::now();
        auto result = mv::ComputeRecordSimilarity(draft, peersJson);
        const double took = std::chrono::duration<double, std::micro>(Clock::now() - started).count();
        state.SetIterationTime(took / 1e6);
        micros.push_back(took);
        benchmark::DoNotOptimize(result);
    }
    std::ranges::sort(micros);
    const auto percentile = [&micros](double p) {
        return micros.empty() ? 0.0 : micros[std::min(micros.size() - 1, static_cast<std::size_t>(p * micros.size()))];
    };
    state.counters["p50_us"] = percentile(0.50);
    state.counters["p99_us"] = percentile(0.99);
}
BENCHMARK(similarity)->Name("BM_RecordSimilarity")->Arg(35)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
