// The floor of the whole-process transport benchmarks: a bare cpp-httplib server in a process of its own,
// so nothing of the program under test (its allocator settings, its threads, its clients) touches it.
// Answers GET <path> with the bytes of <file> and echoes the body of POST /echo; prints
// "floor ready: <port>" once it listens.
//
//   static_floor <file> <path>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <httplib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: static_floor <file> <path>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    httplib::Server server;
    // What the program's sockets get, so the floor is not held back by them: no delay, and a listen
    // backlog above httplib's 5.
    server.set_tcp_nodelay(true);
    int listening = -1;
    server.set_socket_options([&listening](int sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        listening = sock;
    });
    server.Get(argv[2], [&body](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "application/json"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return 1;
    ::listen(listening, SOMAXCONN);
    std::printf("floor ready: %d\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
