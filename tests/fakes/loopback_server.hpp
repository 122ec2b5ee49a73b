// A real HTTP server on 127.0.0.1 for tests, standing in for a peer we do not ship (school server,
// sync service, model server, NEIS). It records every request and answers from routes a test sets;
// each fake peer builds on it.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

namespace mv::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, without "?"
    std::map<std::string, std::string> headers;
    std::string body;
};

class LoopbackServer {
public:
    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The underlying server, for routes that need more than a fixed answer (streams, delays).
    httplib::Server& http() { return server_; }

    // A fixed answer for METHOD and a path (a regular expression, as httplib matches routes).
    void answer(const std::string& method, const std::string& path, int status, std::string body,
                std::string contentType = "application/json");

    // Binds the port (0: a free one) and serves on a thread of its own.
    void start(int port = 0);
    void stop();

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mu_;
    std::vector<RecordedRequest> requests_;
};

// A loopback port that nothing listens on right now (bound, read and closed again).
int unusedLoopbackPort();

}  // namespace mv::test
