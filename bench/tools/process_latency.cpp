// Whole-process benchmark of `marovinta --headless` against its floor (`startup_floor`, a bare cpp-httplib
// server built beside this program), started turn about in the same run so both see the same machine:
//   - start: from exec to the first answered /api/ops, p50 of each and their ratio, for the usual start
//     (a home whose stores exist) and for the very first one (a new home, where the stores are created
//     and synced to disk, so the disk's flush time counts);
//   - resident memory once started (VmRSS after the start-up tasks had a moment), and the ratio;
//   - the window's libraries (GTK, WebKit, the tray) among the headless program's mapped files: none;
//   - the round trip of a trivial operation over the shell transport (p50/p99).
//
//   process_latency <path to marovinta> [calls=10000] [starts=10]
//
// Runs in temporary homes; prints one line per measure and ends with 1 when a goal is missed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr double kStartRatioGoal = 3.0;
constexpr double kResidentGoalMiB = 20.0;

struct Started {
    pid_t pid = -1;
    int port = 0;
    std::string token;
};

Started start(const std::string& binary, const std::vector<std::string>& args, const std::string& home) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("APPDATA", (home + "/appdata").c_str(), 1);
        setenv("TMPDIR", home.c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    static const std::regex ready(R"(marovinta ready: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]+))");
    std::smatch m;
    while (!std::regex_search(out, m, ready)) {
        const ssize_t n = read(fds[0], buf, sizeof(buf));
        if (n <= 0) {
            std::fprintf(stderr, "%s ended before it was ready:\n%s\n", binary.c_str(), out.c_str());
            std::exit(1);
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    return {pid, std::stoi(m[1]), m[2]};
}

void stop(const Started& s) {
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

std::string makeHome() {
    char pattern[] = "/tmp/mvbench-XXXXXX";
    return mkdtemp(pattern);
}

// VmRSS of a running process in MiB.
double residentMiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// The window's libraries among a process's mapped files, one per line.
std::string windowLibrariesMapped(pid_t pid) {
    static constexpr std::array kWindowLibraries = {
        "libgtk-", "libgdk-", "libwebkit2gtk", "libjavascriptcoregtk", "libayatana-", "marovinta-window"};
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string found;
    for (std::string line; std::getline(maps, line);)
        for (const char* name : kWindowLibraries)
            if (line.find(name) != std::string::npos && found.find(line.substr(line.find('/'))) == std::string::npos)
                found += "  " + line.substr(line.find('/')) + "\n";
    return found;
}

struct Startup {
    double ms = 0;
    double residentMiB = 0;
    std::string windowLibraries;
};

// One start from exec to the first answered /api/ops, in `home` (a new one when empty); with `inspect`,
// the memory and the mapped files once the start-up's own background tasks had a moment.
Startup measureStart(const std::string& binary, const std::vector<std::string>& args, bool inspect,
                     std::string home = {}) {
    const bool newHome = home.empty();
    if (newHome) home = makeHome();
    const auto t0 = Clock::now();
    const Started s = start(binary, args, home);
    httplib::Client c("127.0.0.1", s.port);
    for (;;) {
        auto res = c.Get("/api/ops", {{"X-Marovinta-Token", s.token}});
        if (res && res->status == 200) break;
    }
    Startup result{.ms = ms(Clock::now() - t0)};
    if (inspect) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        result.residentMiB = residentMiB(s.pid);
        result.windowLibraries = windowLibrariesMapped(s.pid);
    }
    stop(s);
    if (newHome) fs::remove_all(home);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_latency <marovinta> [calls] [starts]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int calls = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int starts = argc > 3 ? std::max(1, std::atoi(argv[3])) : 10;
    const std::string floor = (fs::canonical("/proc/self/exe").parent_path() / "startup_floor").string();

    // Turn about, so a busy moment of the machine falls on both alike.
    const std::string existingHome = makeHome();
    measureStart(program, {"--headless"}, false, existingHome);  // creates its stores
    std::vector<double> programMs, firstMs, floorMs;
    double programMiB = 0, floorMiB = 0;
    std::string windowLibraries;
    for (int i = 0; i < starts; ++i) {
        const auto p = measureStart(program, {"--headless"}, i == 0, existingHome);
        const auto f = measureStart(floor, {}, i == 0);
        programMs.push_back(p.ms);
        firstMs.push_back(measureStart(program, {"--headless"}, false).ms);
        floorMs.push_back(f.ms);
        if (i == 0) {
            programMiB = p.residentMiB;
            floorMiB = f.residentMiB;
            windowLibraries = p.windowLibraries;
        }
    }
    fs::remove_all(existingHome);
    const double floorP50 = percentile(floorMs, 0.5);
    const double startRatio = percentile(programMs, 0.5) / floorP50;
    std::printf("start to first /api/ops: p50 %.1f ms (max %.1f), bare server p50 %.1f ms: %.1fx the floor "
                "(goal <= %.0fx) over %d starts\n",
                percentile(programMs, 0.5), percentile(programMs, 1.0), floorP50, startRatio, kStartRatioGoal,
                starts);
    std::printf("first start in a new home (stores created): p50 %.1f ms (max %.1f): %.1fx the floor\n",
                percentile(firstMs, 0.5), percentile(firstMs, 1.0), percentile(firstMs, 0.5) / floorP50);
    std::printf("resident memory after start: %.1f MiB, bare server %.1f MiB: %.1fx (goal < %.0f MiB)\n",
                programMiB, floorMiB, programMiB / floorMiB, kResidentGoalMiB);
    std::printf("window libraries mapped by a headless run: %s\n%s", windowLibraries.empty() ? "none" : "",
                windowLibraries.c_str());

    const std::string home = makeHome();
    const Started s = start(program, {"--headless"}, home);
    httplib::Client c("127.0.0.1", s.port);
    c.set_keep_alive(true);
    c.set_tcp_nodelay(true);
    const httplib::Headers headers{{"X-Marovinta-Token", s.token}};
    std::vector<double> rtt;
    rtt.reserve(static_cast<std::size_t>(calls));
    for (int i = 0; i < calls; ++i) {
        const auto t0 = Clock::now();
        auto res = c.Post("/api/op/GetRecentLogs", headers, "[]", "application/json");
        if (!res || res->status != 200) {
            std::fprintf(stderr, "call %d failed\n", i);
            stop(s);
            return 1;
        }
        rtt.push_back(ms(Clock::now() - t0));
    }
    if (calls > 0)
        std::printf("operation round trip (GetRecentLogs, keep-alive): p50 %.3f ms, p99 %.3f ms over %d calls\n",
                    percentile(rtt, 0.5), percentile(rtt, 0.99), calls);
    stop(s);
    fs::remove_all(home);
    const bool met = startRatio <= kStartRatioGoal && programMiB < kResidentGoalMiB && windowLibraries.empty();
    return met ? 0 : 1;
}
