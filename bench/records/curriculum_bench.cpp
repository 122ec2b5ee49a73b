// The curriculum pull at scale: a fake sync service serving 5,000 achievement standards and their
// 25,000 achievement levels, pulled into a fresh store (insert) and pulled again (replace), with the
// time of each pull and the growth of the process's peak resident memory; then `GetCurriculumStandards`
// filtered by subject and grade band at that size, p50 and p99 over many calls.
//
//   curriculum_bench [--standards N] [--queries N]
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "../bench_home.hpp"
#include "core/startup/app.hpp"
#include "fakes/fake_curriculum.hpp"
#include "fakes/fake_sync_service.hpp"
#include "fakes/loopback_server.hpp"
#include "records/curriculum/curriculum.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. It is a high-water mark that does
// not fall when memory is freed: two readings differ only if the process went past its earlier
// peak in between.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double millisSince(Clock::time_point started) {
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t standards = 5000;
    int queries = 500;
    // Flags are read in pairs, so a last flag without a value is ignored, and an unknown flag is
    // skipped together with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--standards") == 0) standards = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--queries") == 0) queries = std::atoi(argv[i + 1]);
    }
    // Info and debug lines would mix with the report and add their cost to the timed pulls.
    spdlog::set_level(spdlog::level::warn);

    mv::test::FakeSyncScript script;
    script.script(mv::kCurriculumStandardsPath,
                  {200, mv::test::syntheticCurriculumStandards(standards).dump(), {}});
    script.script(mv::kCurriculumLevelsPath, {200, mv::test::syntheticCurriculumLevels(standards).dump(), {}});
    mv::test::LoopbackServer server;
    mv::test::addCurriculumRoutes(server, script);
    mv::test::startServing(server);
    // Set before the App is constructed, so the address is in place whenever the app reads it.
    setenv("FORCE_SYNC_URL", server.baseUrl().c_str(), 1);

    mv::App app;
    const std::filesystem::path root = mv::bench::openBenchHome(app, "curriculum");

    // Both rounds make the same calls against the same scripted answers; only the state of the
    // store differs, and the label is just for the printout.
    for (const char* round : {"insert", "replace"}) {
        const double before = peakMiB();
        const auto started = Clock::now();
        const std::string standardsMessage = mv::SyncCurriculumStandardsFromServer(app);
        const double standardsMs = millisSince(started);
        const auto levelsStarted = Clock::now();
        const std::string levelsMessage = mv::SyncCurriculumLevelsFromServer(app);
        const double levelsMs = millisSince(levelsStarted);
        // The second peak is read after both pulls, so the growth covers standards and levels
        // together. The fake service lives in this process, so its memory counts as well.
        std::printf("pull (%s): standards %.0f ms [%s], levels %.0f ms [%s], peak RSS %.1f -> %.1f MiB\n", round,
                    standardsMs, standardsMessage.c_str(), levelsMs, levelsMessage.c_str(), before, peakMiB());
    }

    struct Query {
        const char* subject;
        const char* band;
    };
    for (const Query q : {Query{"국어", "초등학교"}, Query{"", "중학교"}, Query{"수학", ""}}) {
        std::vector<double> millis;
        std::size_t found = 0;
        for (int n = 0; n < queries; ++n) {
            // The returned rows are a temporary destroyed at the end of the next statement, so
            // each sample includes building and freeing the result.
            const auto started = Clock::now();
            found = mv::GetCurriculumStandards(app, q.subject, q.band).size();
            millis.push_back(millisSince(started));
        }
        std::ranges::sort(millis);
        // Picks by index from the sorted samples: with 500 calls, p50 is element 250 and p99
        // element 495. The min keeps p = 1.0 inside the range, and no samples give 0.
        const auto at = [&millis](double p) {
            return millis.empty() ? 0.0 : millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))];
        };
        std::printf("GetCurriculumStandards(\"%s\", \"%s\"): %zu rows, p50 %.2f ms, p99 %.2f ms over %d calls\n",
                    q.subject, q.band, found, at(0.5), at(0.99), queries);
    }

    // The app outlives this block, so the store is released by hand before its directory is
    // deleted. A failed removal lands in ec and leaves the exit code at 0.
    app.secureDB.reset();
    server.stop();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return 0;
}
