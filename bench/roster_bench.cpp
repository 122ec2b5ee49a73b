// The roster's hot paths: listing a class and the whole school (two encrypted phones per student) and
// merging a class of 40 from the server.
//
//   marovinta_bench --benchmark_filter=Roster --benchmark_repetitions=9 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "core/roster/roster.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

std::string phone(int i, int which) {
    return "010-" + std::to_string(1000 + (i * 7 + which) % 9000) + "-" + std::to_string(1000 + i % 9000);
}

// A throw-away home with a key, an open store and a roster of 5,000 students (125 classes of 40); the
// benchmark never touches the real home.
struct RosterBench {
    RosterBench() {
        std::string pattern = (fs::temp_directory_path() / "mvbench-roster-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        for (const char* sub : {"home", "appdata", "tmp"}) fs::create_directories(root / sub);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "home" / ".config").c_str(), 1);
        setenv("APPDATA", (root / "appdata").c_str(), 1);
        setenv("TMPDIR", (root / "tmp").c_str(), 1);
        if (!mv::securecrypto::InitKey() || !initSecureDB(app) || !mv::ensureSettingsTable(app)) std::abort();
        app.setModeAndApiBase("personal", "http://127.0.0.1:9");

        const auto filled = app.store()->withTransaction([](mv::Connection& c) -> mv::Status {
            for (int i = 0; i < 5000; ++i) {
                const int grade = 1 + i / 1000, classNum = 1 + (i / 40) % 25, number = 1 + i % 40;
                MV_TRY_STATUS(c.run(
                    "INSERT INTO local_students (id, student_number, name, grade, class_num, gender, "
                    "parent_phone, parent_phone2, parent_consent_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    "srv-" + std::to_string(i), number, "학생" + std::to_string(i), grade, classNum,
                    i % 2 ? "남" : "여", mv::securecrypto::Encrypt(phone(i, 1)).value(),
                    mv::securecrypto::Encrypt(phone(i, 2)).value(),
                    mv::securecrypto::Encrypt("123456").value()));
            }
            return {};
        });
        if (!filled) std::abort();
    }
    ~RosterBench() {
        mv::waitForRosterReplicaRefreshes();
        app.secureDB.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    mv::App app;
};

RosterBench& bench() {
    static RosterBench b;
    return b;
}

void BM_Roster_GetLocalStudents_Class40(benchmark::State& state) {
    mv::App& app = bench().app;
    for (auto _ : state) benchmark::DoNotOptimize(mv::GetLocalStudents(app, 2, 5));
}
BENCHMARK(BM_Roster_GetLocalStudents_Class40)->Unit(benchmark::kMicrosecond);

void BM_Roster_GetLocalStudents_All5000(benchmark::State& state) {
    mv::App& app = bench().app;
    for (auto _ : state) benchmark::DoNotOptimize(mv::GetLocalStudents(app, 0, 0));
}
BENCHMARK(BM_Roster_GetLocalStudents_All5000)->Unit(benchmark::kMillisecond);

// A server refresh of one class: every row exists, so each is an update (the usual case).
void BM_Roster_MergeLocalStudentsConfig_40(benchmark::State& state) {
    mv::App& app = bench().app;
    Json list = Json::array();
    for (int n = 0; n < 40; ++n) {
        const int i = 1000 + 4 * 40 + n;  // grade 2, class 5
        list.push_back(Json{{"id", "srv-" + std::to_string(i)},
                            {"number", n + 1},
                            {"name", "학생" + std::to_string(i)},
                            {"grade", 2},
                            {"class_num", 5},
                            {"gender", "여"},
                            {"parent_phone", phone(i, 1)},
                            {"parent_phone2", phone(i, 2)},
                            {"is_active", true}});
    }
    const std::string body = list.dump();
    for (auto _ : state) {
        if (!mv::MergeLocalStudentsConfig(app, 2, 5, body)) state.SkipWithError("merge failed");
        // The replica refresh it starts runs in the background; let it finish outside the timing.
        state.PauseTiming();
        mv::waitForRosterReplicaRefreshes();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Roster_MergeLocalStudentsConfig_40)->Unit(benchmark::kMillisecond);

}  // namespace
