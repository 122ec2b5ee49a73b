// Attendance of a whole class over a full school year: 35 students with 20 events of two school days
// each (1,400 encrypted rows), the school year read back, and every student's NEIS remark built and staged.
//
//   build/dev/bench/marovinta_bench --benchmark_filter=Attendance
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "core/startup/app.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "records/attendance/attendance.hpp"
#include "records/attendance/attendance_remark.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kStudents = 35;
constexpr int kEventsPerStudent = 20;
constexpr const char* kKinds[] = {"질병결석", "미인정결석", "기타결석", "인정결석", "교외체험학습"};

// A throw-away home with a key and a store holding the class's year of attendance.
struct AttendanceFixture {
    AttendanceFixture() {
        root = mv::bench::openBenchHome(app, "attendance");
        for (int n = 1; n <= kStudents; ++n) {
            const std::string id = "bench-" + std::to_string(n);
            ids.push_back(id);
            if (!app.secureDB->run("INSERT INTO local_students (id, student_number, name, grade, class_num) "
                                   "VALUES (?, ?, ?, 2, 3)",
                                   id, n, "학생" + std::to_string(n)))
                std::abort();
            // Two days a fortnight from March to January, each event with its own kind and reason.
            for (int e = 0; e < kEventsPerStudent; ++e) {
                const int month = 3 + e / 2;  // 3 … 12
                const int day = 3 + (e % 2) * 14;
                char first[16], second[16];
                std::snprintf(first, sizeof first, "2026-%02d-%02d", month, day);
                std::snprintf(second, sizeof second, "2026-%02d-%02d", month, day + 1);
                const std::vector<std::string> dates{first, second};
                if (!mv::ReplaceAttendanceEvent(app, {}, id, dates, kKinds[e % 5], "사유 " + std::to_string(e % 7), 2,
                                                e % 2 == 0, false, true))
                    std::abort();
            }
        }
    }
    ~AttendanceFixture() {
        app.secureDB.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    mv::App app;
    std::vector<std::string> ids;
};

AttendanceFixture& fixture() {
    static AttendanceFixture f;
    return f;
}

void BM_Attendance_GetSchoolYearRecords(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        const auto rows = mv::GetSchoolYearRecords(f.app, 2026);
        if (rows.size() != static_cast<std::size_t>(kStudents * kEventsPerStudent * 2)) state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_Attendance_GetSchoolYearRecords)->Unit(benchmark::kMillisecond);

// The screen's one button: every student of the class in turn, as the interface calls it.
void BM_Attendance_GenerateAndStageClass(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        for (const auto& id : f.ids) {
            const auto staged = mv::GenerateAndStageAttendanceRemark(f.app, id, 2026);
            if (!staged.staged) state.SkipWithError(staged.staged.error().message.c_str());
            benchmark::DoNotOptimize(staged.remark.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kStudents);
}
BENCHMARK(BM_Attendance_GenerateAndStageClass)->Unit(benchmark::kMillisecond);

}  // namespace
