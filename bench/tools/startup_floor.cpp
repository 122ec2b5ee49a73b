// The floor of the start-up benchmark: the least a loopback cpp-httplib server can do to answer `/api/ops`.
// Binds a free port, prints a start line in the program's own format and answers with a fixed list of
// names. Nothing else is linked, so its start time and memory are what the libraries cost.
#include <cstdio>

#include <httplib.h>

int main() {
    httplib::Server server;
    server.Get("/api/ops", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"(["GetAppVersion","GetRecentLogs"])", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) return 1;
    std::printf("marovinta ready: http://127.0.0.1:%d/#token=%064d\n", port, 0);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
