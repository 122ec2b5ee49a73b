// HWP conversions through the program beside the HWP library's own work on the same document:
//   build/dev/bench/hwp_bench [pages=20] [runs=5]
// Reports medians: the engine's start (paid once per engine), the library's start + parse + drawing of
// every page in one fresh run, and ConvertHwp(…, "pdf") and ConvertHwpToPages through the headless
// program. Then a batch: ten one-page ConvertHwp(…, "pdf") jobs in a row through the program (from no
// engine running) beside one fresh library process opening and drawing the same document ten times.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "documents/hwp/hwp_engine.hpp"
#include "platform/process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"
#include "../bench_timing.hpp"

namespace fs = std::filesystem;
using mv::bench::Clock;
using namespace mv;

using mv::bench::median;
using mv::bench::ms;
using mv::bench::readAll;

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 20;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const auto engine = hwp::findEngine();
    if (!engine) {
        std::fprintf(stderr, "the HWP engine is not installed beside the program\n");
        return 1;
    }
    test::TempHome home;
    fs::create_directories(home.tmp());
    const fs::path doc = home.tmp() / "bench.hwp";
    auto made = platform::runProcess({engine->node.string(), hwp::kEngineNodeFlag, MV_SOURCE_DIR "/tests/support/make_hwp_fixture.mjs",
                                      engine->folder.string(), std::to_string(pages), doc.string()});
    if (!made || !made->ok()) {
        std::fprintf(stderr, "could not make the document\n");
        return 1;
    }

    std::vector<double> start;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        auto e = hwp::Engine::start();
        if (!e) return 1;
        start.push_back(ms(Clock::now() - t));
        (*e)->quit();
    }

    std::vector<double> own;
    std::vector<double> ownParseRender;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        // With the engine's own node flag, so both sides run the library the same way.
        auto run = platform::runProcess({engine->node.string(), hwp::kEngineNodeFlag, MV_SOURCE_DIR "/bench/hwp/engine_render.mjs",
                                         engine->folder.string(), doc.string()});
        own.push_back(ms(Clock::now() - t));
        if (run && run->ok()) {
            const auto j = nlohmann::json::parse(run->output, nullptr, false);
            if (j.is_object()) ownParseRender.push_back(j.value("parseMs", 0.0) + j.value("renderMs", 0.0));
        }
    }

    auto program = test::startHeadless(home.environment(), home.tmp());
    if (!program) return 1;
    const std::string data = base64::encode(readAll(doc));
    std::vector<double> pdf;
    std::vector<double> png;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        const auto a = test::callOp(*program, "ConvertHwp", {"bench.hwp", data, "pdf"});
        pdf.push_back(ms(Clock::now() - t));
        if (!a.contains("result") || a["result"].value("success", false) != true) std::fprintf(stderr, "pdf failed\n");
        t = Clock::now();
        const auto b = test::callOp(*program, "ConvertHwpToPages", {"bench.hwp", data});
        png.push_back(ms(Clock::now() - t));
        if (!b.contains("result") || b["result"].value("page_count", 0) != pages) std::fprintf(stderr, "pages failed\n");
    }

    // The batch: a one-page document, ten jobs in a row; turn about with the floor.
    const fs::path one = home.tmp() / "one.hwp";
    made = platform::runProcess({engine->node.string(), hwp::kEngineNodeFlag, MV_SOURCE_DIR "/tests/support/make_hwp_fixture.mjs",
                                 engine->folder.string(), "1", one.string()});
    if (!made || !made->ok()) return 1;
    const std::string oneData = base64::encode(readAll(one));
    constexpr int kBatch = 10;
    std::vector<double> batch, batchFloor, firstJob, laterJobs;
    for (int i = 0; i < runs; ++i) {
        // Each batch starts with no engine, as after the idle time.
        (void)test::callOp(*program, "QuitHwp");
        auto t = Clock::now();
        for (int j = 0; j < kBatch; ++j) {
            const auto job = Clock::now();
            const auto a = test::callOp(*program, "ConvertHwp", {"one.hwp", oneData, "pdf"});
            (j == 0 ? firstJob : laterJobs).push_back(ms(Clock::now() - job));
            if (!a.contains("result") || a["result"].value("success", false) != true) std::fprintf(stderr, "batch job failed\n");
        }
        batch.push_back(ms(Clock::now() - t));
        t = Clock::now();
        auto run = platform::runProcess({engine->node.string(), hwp::kEngineNodeFlag, MV_SOURCE_DIR "/bench/hwp/engine_render.mjs",
                                         engine->folder.string(), one.string(), std::to_string(kBatch)});
        batchFloor.push_back(ms(Clock::now() - t));
        if (!run || !run->ok()) std::fprintf(stderr, "batch floor failed\n");
    }

    std::printf("HWP document of %d pages, medians of %d runs\n", pages, runs);
    std::printf("  engine start (spawn to ready)              %8.1f ms\n", median(start));
    std::printf("  library alone: parse + draw all pages      %8.1f ms\n", median(ownParseRender));
    std::printf("  library alone: fresh node, start to end    %8.1f ms\n", median(own));
    std::printf("  program: ConvertHwp pdf                    %8.1f ms  (%.2fx the fresh library run)\n", median(pdf),
                median(pdf) / median(own));
    std::printf("  program: ConvertHwpToPages                 %8.1f ms  (%.2fx the fresh library run)\n", median(png),
                median(png) / median(own));
    std::printf("ten one-page HWP → PDF jobs in a row:\n");
    std::printf("  program: 10 × ConvertHwp pdf               %8.1f ms  (%.2fx one library process doing the ten, %.1f ms)\n",
                median(batch), median(batch) / median(batchFloor), median(batchFloor));
    std::printf("    of which the first job (engine start included) %.1f ms, each later job %.1f ms\n", median(firstJob),
                median(laterJobs));
    return 0;
}
