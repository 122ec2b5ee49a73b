// Whole-process benchmark: how long `marovinta --headless` takes from exec to its first answered
// /api/ops, and the round trip of a trivial operation over the shell transport (p50/p99).
//
//   process_latency <path to marovinta> [calls=10000] [starts=5]
//
// Runs in a temporary home; prints one line per measure.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <httplib.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Started {
    pid_t pid = -1;
    int port = 0;
    std::string token;
};

Started start(const char* binary, const std::string& home) {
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
        execl(binary, binary, "--headless", static_cast<char*>(nullptr));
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
            std::fprintf(stderr, "program ended before it was ready:\n%s\n", out.c_str());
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: process_latency <marovinta> [calls] [starts]\n");
        return 2;
    }
    const int calls = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int starts = argc > 3 ? std::atoi(argv[3]) : 5;

    std::vector<double> startup;
    for (int i = 0; i < starts; ++i) {
        char pattern[] = "/tmp/mvbench-XXXXXX";
        const std::string home = mkdtemp(pattern);
        const auto t0 = Clock::now();
        const Started s = start(argv[1], home);
        httplib::Client c("127.0.0.1", s.port);
        for (;;) {
            auto res = c.Get("/api/ops", {{"X-Marovinta-Token", s.token}});
            if (res && res->status == 200) break;
        }
        startup.push_back(ms(Clock::now() - t0));
        stop(s);
        std::filesystem::remove_all(home);
    }
    std::printf("start to first /api/ops: p50 %.1f ms, max %.1f ms over %d starts\n", percentile(startup, 0.5),
                percentile(startup, 1.0), starts);

    char pattern[] = "/tmp/mvbench-XXXXXX";
    const std::string home = mkdtemp(pattern);
    const Started s = start(argv[1], home);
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
    std::printf("operation round trip (GetRecentLogs, keep-alive): p50 %.3f ms, p99 %.3f ms over %d calls\n",
                percentile(rtt, 0.5), percentile(rtt, 0.99), calls);
    stop(s);
    std::filesystem::remove_all(home);
    return 0;
}
