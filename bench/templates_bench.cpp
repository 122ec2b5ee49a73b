// Form templates: listing a library of 1,000 templates (`GetLocalTemplates`, every column but the
// body), and the content hash of a 200-block body beside SHA-256 alone over the text the hash reads.
//
//   build/dev/bench/marovinta_bench --benchmark_filter=Templates
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "bench_timing.hpp"
#include "core/startup/app.hpp"
#include "documents/templates/template_schema.hpp"
#include "documents/templates/templates.hpp"
#include "util/password.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using mv::templates::TemplateBlock;
using mv::templates::TemplateField;

constexpr int kTemplates = 1000;
constexpr int kBlocks = 200;

// A form body of `blocks` blocks: lines of text with a blank after every third one.
std::vector<TemplateBlock> formBody(int blocks, int seed) {
    std::vector<TemplateBlock> body;
    for (int i = 0; i < blocks; ++i) {
        if (i % 4 == 3) body.push_back({.kind = "field", .label = "참가 학생 " + std::to_string(i), .ftype = "text"});
        else
            body.push_back({.kind = "text",
                            .text = "  " + std::to_string(seed) + "번 양식 " + std::to_string(i) +
                                    "줄:  현장체험학습 일정과   준비물을 안내합니다.  "});
    }
    return body;
}

std::vector<TemplateField> formFields(int count) {
    std::vector<TemplateField> fields;
    for (int i = 0; i < count; ++i) fields.push_back({"text", "참가 학생 " + std::to_string(i), i});
    return fields;
}

struct LibraryFixture {
    LibraryFixture() {
        root = mv::bench::openBenchHome(app, "templates");
        app.setAppMode("personal");  // no school server behind the saves
        const std::string schema = mv::templates::toJson(formFields(8)).dump();
        for (int n = 0; n < kTemplates; ++n) {
            const std::string body = mv::templates::toJson(formBody(40, n)).dump();
            if (!mv::SaveLocalTemplate(app, "", "양식 " + std::to_string(n), "양식.hwpx", schema, body,
                                       "/kept/" + std::to_string(n) + ".hwpx"))
                std::abort();
        }
    }
    ~LibraryFixture() {
        app.secureDB.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    mv::App app;
};

void BM_Templates_GetLocalTemplates1000(benchmark::State& state) {
    static LibraryFixture f;
    std::vector<double> millis;
    for (auto _ : state) {
        const auto started = mv::bench::Clock::now();
        const auto list = mv::GetLocalTemplates(f.app);
        const double took = mv::bench::ms(mv::bench::Clock::now() - started);
        state.SetIterationTime(took / 1000.0);
        millis.push_back(took);
        if (!list || list->size() != kTemplates) state.SkipWithError("wrong number of templates");
        benchmark::DoNotOptimize(list);
    }
    state.counters["p50_ms"] = mv::bench::percentile(millis, 0.50);
    state.counters["p99_ms"] = mv::bench::percentile(millis, 0.99);
}
BENCHMARK(BM_Templates_GetLocalTemplates1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_Templates_Hash200Blocks(benchmark::State& state) {
    const std::string body = mv::templates::toJson(formBody(kBlocks, 1)).dump();
    const std::string schema = mv::templates::toJson(formFields(50)).dump();
    for (auto _ : state) benchmark::DoNotOptimize(mv::templates::computeTemplateHash(schema, body));
    state.counters["body_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_Templates_Hash200Blocks)->Unit(benchmark::kMicrosecond);

// The floor: SHA-256 alone over the lines the hash is taken of, made once beforehand.
void BM_Templates_Hash200BlocksFloor(benchmark::State& state) {
    std::string lines;
    for (const auto& b : formBody(kBlocks, 1))
        lines += b.kind == "field" ? "F|" + b.ftype + "|" + b.label + "\n" : "T|" + b.text + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(mv::password::sha256Hex(lines));
}
BENCHMARK(BM_Templates_Hash200BlocksFloor)->Unit(benchmark::kMicrosecond);

// The second floor: only reading the body's JSON into a tree, which the hash does first.
void BM_Templates_Hash200BlocksParseFloor(benchmark::State& state) {
    const std::string body = mv::templates::toJson(formBody(kBlocks, 1)).dump();
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(body));
}
BENCHMARK(BM_Templates_Hash200BlocksParseFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
