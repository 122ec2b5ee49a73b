// The gateway's work on this computer around every generation: masking a prompt against a class or a
// school-sized roster, restoring a streamed answer piece by piece, and the profanity filter. The
// gateway's added latency on a streamed piece is measured through the whole program by
// bench/ai/ai_stream_latency.
//
//   marovinta_bench --benchmark_filter=AIGateway --benchmark_repetitions=9 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ai/filters.hpp"
#include "ai/pseudonymize.hpp"

namespace {

mv::PersonalData schoolRoster(int students) {
    const std::vector<std::string> family = {"김", "이", "박", "최", "정", "강", "조", "윤", "장", "임"};
    const std::vector<std::string> given = {"지후", "서연", "도윤", "하준", "서윤", "민준", "지우", "예준", "수아", "시우"};
    mv::PersonalData data;
    for (int i = 0; i < students; ++i)
        data.studentNames.push_back(family[i % 10] + given[(i / 10) % 10] + (i >= 100 ? std::to_string(i) : ""));
    for (int i = 0; i < students; ++i) data.phones.push_back("010-" + std::to_string(1000 + i) + "-5678");
    data.schoolNames = {"한빛초등학교"};
    data.teacherNames = {"홍길동"};
    return data;
}

std::string recordPrompt() {
    std::string prompt;
    for (int i = 0; i < 20; ++i)
        prompt += "김지후 학생은 수업 시간에 적극적으로 참여하며 이서연과 협력하여 과제를 해결함. 보호자 010-1005-5678. ";
    return prompt;
}

void BM_AIGatewayPseudonymize(benchmark::State& state) {
    const auto data = schoolRoster(static_cast<int>(state.range(0)));
    const std::string prompt = recordPrompt();
    for (auto _ : state) benchmark::DoNotOptimize(mv::pseudonymizeForCloud(prompt, data));
}
BENCHMARK(BM_AIGatewayPseudonymize)->Arg(40)->Arg(1000);

// One class of 35 and a 2,000-character prompt about a few of them, as a record screen sends it;
// items per second are calls per second.
void BM_AIGatewayPseudonymizeClassPrompt(benchmark::State& state) {
    const auto data = schoolRoster(35);
    const std::vector<std::string> sentences = {
        "학생은 수업 시간에 적극적으로 참여하며 친구들과 협력하여 과제를 해결함. ",
        "모둠 활동에서 역할을 책임감 있게 수행하고 발표 내용을 성실히 준비함. ",
        "보호자 연락처 010-1005-5678, 메일 parent@example.kr 로 상담 일정을 안내함. ",
    };
    std::string prompt;
    std::size_t characters = 0;
    for (std::size_t i = 0; characters < 2000; ++i) {
        const std::string part = data.studentNames[(i * 7) % 35] + sentences[i % sentences.size()];
        for (std::size_t at = 0; at < part.size() && characters < 2000; ++characters) {
            const auto lead = static_cast<unsigned char>(part[at]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            prompt.append(part, at, length);
            at += length;
        }
    }
    for (auto _ : state) benchmark::DoNotOptimize(mv::pseudonymizeForCloud(prompt, data));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AIGatewayPseudonymizeClassPrompt);

void BM_AIGatewayStreamRestore(benchmark::State& state) {
    const mv::TokenMap tokens = {{"[학생1]", "김지후"}, {"[학생2]", "이서연"}};
    std::vector<std::string> pieces;
    for (int i = 0; i < 200; ++i) pieces.insert(pieces.end(), {"[학", "생1] 학생은 ", "[학생2]와 함께 ", "노력함. "});
    for (auto _ : state) {
        mv::StreamRestorer restorer(tokens);
        for (const auto& piece : pieces) benchmark::DoNotOptimize(mv::cleanProfanity(restorer.Feed(piece)));
        benchmark::DoNotOptimize(restorer.Flush());
    }
}
BENCHMARK(BM_AIGatewayStreamRestore);

}  // namespace
