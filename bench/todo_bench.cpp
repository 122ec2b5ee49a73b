// The to-do list with 5,000 to-dos of three-step checklists: every `GetTodos` decrypts each title,
// description and checklist, so its time grows with the whole list. Each iteration is timed on its own
// and the run reports p50 and p99 of those calls, plus a filtered call (school, active).
//
//   build/dev/bench/marovinta_bench --benchmark_filter=Todos
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_home.hpp"
#include "core/startup/app.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "records/todos/todos.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTodos = 5000;

// A throw-away home with a key and a store holding the to-dos.
struct TodoFixture {
    TodoFixture() {
        root = mv::bench::openBenchHome(app, "todos");
        for (int n = 0; n < kTodos; ++n) {
            const std::string step = "세부 단계 " + std::to_string(n);
            const std::string checklist = R"([{"text":")" + step + R"( 준비","done":true},{"text":")" + step +
                                          R"( 실행","done":false},{"text":")" + step + R"( 보고","done":false}])";
            if (!mv::SaveTodoItemWithChecklist(app, "학교 업무 " + std::to_string(n),
                                               "공문에 따라 기한 안에 처리하고 결과를 교무실에 제출합니다.",
                                               n % 2 == 0 ? "school" : "personal", checklist, n % 3))
                std::abort();
        }
        // A third of them finished, of both scopes.
        if (!app.secureDB->run("UPDATE local_todos SET is_completed = 1 WHERE rowid % 3 = 0")) std::abort();
    }
    ~TodoFixture() {
        app.secureDB.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    fs::path root;
    mv::App app;
};

TodoFixture& fixture() {
    static TodoFixture f;
    return f;
}

void getTodos(benchmark::State& state, const char* scope, const char* status, std::size_t expected) {
    auto& f = fixture();
    using Clock = std::chrono::steady_clock;
    std::vector<double> millis;
    for (auto _ : state) {
        const auto started = Clock::now();
        const auto items = mv::GetTodos(f.app, scope, status);
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        state.SetIterationTime(took / 1000.0);
        millis.push_back(took);
        if (items.size() != expected) state.SkipWithError("wrong number of to-dos");
        benchmark::DoNotOptimize(items);
    }
    std::ranges::sort(millis);
    const auto percentile = [&millis](double p) {
        return millis.empty() ? 0.0 : millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))];
    };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["todos"] = static_cast<double>(expected);
}

void BM_Todos_GetAll(benchmark::State& state) { getTodos(state, "all", "all", kTodos); }
BENCHMARK(BM_Todos_GetAll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// The unfinished school to-dos: decrypted are only the rows kept, the others are skipped on their plain
// scope and flag.
void BM_Todos_GetSchoolActive(benchmark::State& state) {
    const auto kept = fixture().app.secureDB->scalar<std::int64_t>(
        "SELECT COUNT(*) FROM local_todos WHERE scope = 'school' AND is_completed = 0");
    getTodos(state, "school", "active", static_cast<std::size_t>(kept.value().value_or(0)));
}
BENCHMARK(BM_Todos_GetSchoolActive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace
