// The roster at three sizes of answer (a class of 40, a grade of 1,000, a school of 10,000; every row
// with two encrypted phones and a consent code), and the core's side of a 1,000-student spreadsheet
// import: one InsertLocalStudent per row, as the page sends them.
//
//   marovinta_bench --benchmark_filter=RosterScale --benchmark_repetitions=5 --benchmark_report_aggregates_only
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_home.hpp"
#include "core/roster/roster.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct ScaleBench {
    ScaleBench() {
        root = mv::bench::openBenchHome(app, "roster-scale");
        app.setModeAndApiBase("personal", "http://127.0.0.1:9");
        const auto filled = app.store()->withTransaction([](mv::Connection& c) -> mv::Status {
            for (int i = 0; i < 10'000; ++i) {
                const int grade = 1 + i / 1000, classNum = 1 + (i / 40) % 25, number = 1 + i % 40;
                MV_TRY_STATUS(c.run(
                    "INSERT INTO local_students (id, student_number, name, grade, class_num, gender, "
                    "parent_phone, parent_phone2, parent_consent_code) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    "srv-" + std::to_string(i), number, "학생" + std::to_string(i), grade, classNum,
                    i % 2 ? "남" : "여", mv::securecrypto::Encrypt("010-1234-" + std::to_string(1000 + i % 9000)).value(),
                    mv::securecrypto::Encrypt("010-9876-5432").value(), mv::securecrypto::Encrypt("123456").value()));
            }
            return {};
        });
        if (!filled) std::abort();
    }
    ~ScaleBench() {
        app.secureDB.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    mv::App app;
};

ScaleBench& scale() {
    static ScaleBench b;
    return b;
}

// Arg: the number of students answered (40: a class, 1,000: a grade, 10,000: everyone).
void BM_RosterScale_GetLocalStudents(benchmark::State& state) {
    mv::App& app = scale().app;
    const auto students = state.range(0);
    const int grade = students == 10'000 ? 0 : 3;
    const int classNum = students == 40 ? 7 : 0;
    for (auto _ : state) benchmark::DoNotOptimize(mv::GetLocalStudents(app, grade, classNum));
    state.SetItemsProcessed(state.iterations() * students);
}
BENCHMARK(BM_RosterScale_GetLocalStudents)->Arg(40)->Arg(1000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// 1,000 new students of 25 classes, one call each, into an empty grade; removed again untimed.
void BM_RosterScale_Import1000(benchmark::State& state) {
    mv::App& app = scale().app;
    std::vector<std::string> rows;
    for (int i = 0; i < 1000; ++i)
        rows.push_back(Json{{"id", "local_import_" + std::to_string(i)}, {"number", 1 + i % 40},
                            {"name", "가져온학생" + std::to_string(i)}, {"grade", 12}, {"class_num", 1 + i / 40},
                            {"gender", "여"}, {"parent_phone", "010-5555-" + std::to_string(1000 + i)},
                            {"parent_phone2", ""}, {"is_active", true}}
                           .dump());
    for (auto _ : state) {
        for (const std::string& row : rows)
            if (!mv::InsertLocalStudent(app, row)) state.SkipWithError("insert failed");
        state.PauseTiming();
        (void)app.store()->run("DELETE FROM local_students WHERE grade = 12");
        (void)app.store()->run("DELETE FROM local_activity_log");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RosterScale_Import1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
