#include "fakes/loopback_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace mv::test {

LoopbackServer::LoopbackServer() {
    // httplib's default adds SO_REUSEPORT, with which a second fake on a fixed port (the school server's
    // 5200, used by tests that run side by side) would bind too and take half of the first one's
    // connections; without it the second bind fails and its test waits for the port.
    server_.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Recorded just before the answer is written, so a test that got its answer always finds its
    // request here (the logger runs only after the answer has gone out).
    server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        RecordedRequest r{req.method, req.path, {}, {}, req.body};
        const auto q = req.target.find('?');
        if (q != std::string::npos) r.query = req.target.substr(q + 1);
        for (const auto& [k, v] : req.headers) r.headers[k] = v;
        std::lock_guard lock(mu_);
        requests_.push_back(std::move(r));
    });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::answer(const std::string& method, const std::string& path, int status, std::string body,
                            std::string contentType) {
    auto handler = [status, body = std::move(body), contentType = std::move(contentType)](const httplib::Request&,
                                                                                          httplib::Response& res) {
        res.status = status;
        res.set_content(body, contentType.c_str());
    };
    if (method == "GET") server_.Get(path, handler);
    else if (method == "POST") server_.Post(path, handler);
    else if (method == "PUT") server_.Put(path, handler);
    else if (method == "DELETE") server_.Delete(path, handler);
    else if (method == "PATCH") server_.Patch(path, handler);
    else throw std::invalid_argument("unknown method " + method);
}

void LoopbackServer::start(int port) {
    if (port == 0) port_ = server_.bind_to_any_port("127.0.0.1");
    else port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
    if (port_ <= 0) throw std::runtime_error("fake server could not bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // httplib drops a stop that comes before its loop runs, which would leave stop()'s join waiting for
    // ever: return only once the loop is up.
    while (!server_.is_running()) std::this_thread::yield();
}

void LoopbackServer::stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(mu_);
    requests_.clear();
}

int unusedLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (fd < 0) throw std::runtime_error("no free loopback port");
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error("no free loopback port");
    return ntohs(addr.sin_port);
}

}  // namespace mv::test
