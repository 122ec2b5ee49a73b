#include "util/gated_server.hpp"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace mv {

namespace {

using Clock = std::chrono::steady_clock;

std::string peerAddress(int fd) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof(text));
    else if (addr.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof(text));
    return text;
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
        port = ntohs(in->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* in = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
        port = ntohs(in->sin6_port);
    }
    ip = text;
}

bool waitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;
    }
}

// A request stream over a socket the gate has passed on: reads are buffered (httplib reads the head a
// byte at a time) and bounded by the read time-out, writes by the write time-out.
class GateStream final : public httplib::Stream {
public:
    GateStream(int fd, int readTimeoutMs, int writeTimeoutMs)
        : fd_(fd), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

    bool is_readable() const override { return at_ < end_ || waitFor(fd_, POLLIN, readTimeoutMs_); }

    bool is_writable() const override {
        if (!waitFor(fd_, POLLOUT, writeTimeoutMs_)) return false;
        // Still connected: nothing to read, or something other than the end of the stream.
        if (!waitFor(fd_, POLLIN, 0)) return true;
        char byte;
        return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }

    ssize_t read(char* ptr, size_t size) override {
        if (at_ < end_) {
            const size_t n = std::min(size, end_ - at_);
            std::memcpy(ptr, buffer_.data() + at_, n);
            at_ += n;
            return static_cast<ssize_t>(n);
        }
        if (size >= buffer_.size()) return receive(ptr, size);
        const ssize_t n = receive(buffer_.data(), buffer_.size());
        if (n <= 0) return n;
        at_ = 0;
        end_ = static_cast<size_t>(n);
        return read(ptr, size);
    }

    ssize_t write(const char* ptr, size_t size) override {
        for (;;) {
            const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (!waitFor(fd_, POLLOUT, writeTimeoutMs_)) return -1;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(fd_, false, ip, port); }
    socket_t socket() const override { return fd_; }

    // Bytes read from the socket but not taken: a pipelined next request, which a new stream would lose.
    bool holdsUnread() const { return at_ < end_; }

private:
    ssize_t receive(char* ptr, size_t size) {
        for (;;) {
            const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (!waitFor(fd_, POLLIN, readTimeoutMs_)) return -1;
        }
    }

    int fd_;
    int readTimeoutMs_;
    int writeTimeoutMs_;
    std::array<char, 16 * 1024> buffer_;
    size_t at_ = 0;
    size_t end_ = 0;
};

const char* reasonPhrase(int status) {
    switch (status) {
        case 400: return "Bad Request";
        case 408: return "Request Timeout";
        case 411: return "Length Required";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        default: return "Service Unavailable";
    }
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// What the gate needs of a complete head.
struct Head {
    std::string_view method;
    std::string_view target;
    std::size_t contentLength = 0;
    bool badLength = false;
    bool chunked = false;
    bool expectsContinue = false;  // the client sends its body only after "100 Continue"
};

Head parseHead(std::string_view head) {
    Head out;
    std::size_t lineEnd = head.find('\n');
    const std::string_view requestLine = trimmed(head.substr(0, lineEnd));
    const std::size_t space = requestLine.find(' ');
    out.method = requestLine.substr(0, space);
    if (space != std::string_view::npos) {
        const std::string_view rest = requestLine.substr(space + 1);
        out.target = rest.substr(0, rest.find(' '));
    }
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 1;
        lineEnd = head.find('\n', start);
        const std::string_view line = head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoreCase(name, "Content-Length")) {
            std::size_t length = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec != std::errc() || end != value.data() + value.size() || value.empty()) out.badLength = true;
            else out.contentLength = std::max(out.contentLength, length);
        } else if (equalsIgnoreCase(name, "Transfer-Encoding")) {
            out.chunked = true;
        } else if (equalsIgnoreCase(name, "Expect")) {
            out.expectsContinue = true;
        }
    }
    return out;
}

// Connection caps fit the process's limit of open files: both servers and the stores share it.
std::size_t fileLimitShare() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
    return std::max<std::size_t>(limit.rlim_cur / 3, 16);
}

}  // namespace

class GatedServer::Gate {
    // How long a worker waits for a kept connection's next request before it hands the connection back
    // to the gate: about a client's turn from reading an answer to sending the next request.
    static constexpr std::chrono::microseconds kKeptLinger{500};
    // Quiet after the last larger body before freed memory goes back to the system.
    static constexpr std::chrono::milliseconds kTrimQuiet{50};

public:
    struct Conn {
        int fd = -1;
        std::string peer;
        Clock::time_point deadline;
        std::size_t served = 0;       // requests answered on this connection
        std::size_t bodyBytes = 0;    // of the request being served
        bool closing = false;         // refused: draining what the client still sends, then closed
    };

    Gate(GatedServer& server, const ServerLimits& limits)
        : server_(server), limits_(limits),
          maxConnections_(std::min(limits.maxConnections, fileLimitShare())),
          maxPerClient_(std::min(limits.maxConnectionsPerClient, maxConnections_)) {}

    ~Gate() { stop(); }

    void start() {
        std::lock_guard lock(mu_);
        if (started_) return;
        started_ = true;
        stopping_ = false;
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = wake_;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
        // Workers start as requests need them (see `dispatch`): a program that starts and answers a few
        // calls should not pay for, or hold, a thread per possible concurrent request.
        gate_ = std::thread([this] { loop(); });
    }

    void stop() {
        {
            std::lock_guard lock(mu_);
            if (!started_) return;
            started_ = false;
            stopping_ = true;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof(one));
        jobReady_.notify_all();
        streamReady_.notify_all();
        if (gate_.joinable()) gate_.join();
        for (auto& t : workers_) t.join();
        for (auto& t : streamers_) t.join();
        workers_.clear();
        streamers_.clear();
        std::lock_guard lock(mu_);
        for (auto& [fd, conn] : pending_) ::close(fd);
        for (auto& conn : jobs_) ::close(conn.fd);
        for (auto& conn : streamJobs_) ::close(conn.fd);
        pending_.clear();
        jobs_.clear();
        streamJobs_.clear();
        perClient_.clear();
        open_ = 0;
        ::close(epoll_);
        ::close(wake_);
    }

    // A freshly accepted connection (on the accepting thread).
    void admit(int fd) {
        Conn conn{fd, peerAddress(fd), Clock::now() + limits_.headDeadline};
        {
            std::lock_guard lock(mu_);
            const bool full = stopping_ || open_ >= maxConnections_ || perClient_[conn.peer] >= maxPerClient_;
            if (!full) {
                ++open_;
                ++perClient_[conn.peer];
            } else if (perClient_[conn.peer] == 0) {
                perClient_.erase(conn.peer);
            }
            if (full) {
                refuse(fd, 503);
                ::close(fd);
                return;
            }
        }
        watch(std::move(conn));
    }

    std::size_t open() const {
        std::lock_guard lock(mu_);
        return open_;
    }

private:
    void watch(Conn conn) {
        const int fd = conn.fd;
        {
            std::lock_guard lock(mu_);
            pending_[fd] = std::move(conn);
        }
        epoll_event ev{};
        ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
        ev.data.fd = fd;
        // Added while data is already there, the edge is reported at once.
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
    }

    // Closes a connection and frees its place under the caps.
    void drop(const Conn& conn) {
        ::close(conn.fd);
        std::lock_guard lock(mu_);
        --open_;
        if (auto it = perClient_.find(conn.peer); it != perClient_.end() && --it->second == 0) perClient_.erase(it);
    }

    // Takes a connection off the gate (it stays open); false when it was not there.
    bool take(int fd, Conn& out) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        std::lock_guard lock(mu_);
        auto it = pending_.find(fd);
        if (it == pending_.end()) return false;
        out = std::move(it->second);
        pending_.erase(it);
        return true;
    }

    void refuse(int fd, int status) {
        const std::string body = limits_.refusalBody ? limits_.refusalBody(status) : std::string();
        std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
        if (!body.empty()) answer += "Content-Type: " + limits_.refusalContentType + "\r\n";
        answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        [[maybe_unused]] auto sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    // Answers a connection that is still on the gate with `status` and lets the client read it: the
    // connection stops sending and is drained for a moment before it closes, since closing with unread
    // data would reset it before the client reads the answer.
    void refuseAndLinger(int fd, int status) {
        refuse(fd, status);
        ::shutdown(fd, SHUT_WR);
        {
            std::lock_guard lock(mu_);
            auto it = pending_.find(fd);
            if (it == pending_.end()) return;
            it->second.closing = true;
            it->second.deadline = Clock::now() + std::chrono::seconds(1);
        }
        drain(fd);
    }

    // Reads and drops what a refused client still sends; closes once it is done.
    void drain(int fd) {
        std::array<char, 16 * 1024> sink;
        for (;;) {
            const ssize_t n = ::recv(fd, sink.data(), sink.size(), MSG_DONTWAIT);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more may come: stays watched
            Conn conn;
            if (take(fd, conn)) drop(conn);
            return;
        }
    }

    // Hands a connection with a whole request to a worker. Only the gate thread dispatches, so a free
    // stream worker seen here is still free when its job is queued.
    void dispatch(int fd, std::size_t bodyBytes, bool stream) {
        if (stream) {
            bool free;
            {
                std::lock_guard lock(mu_);
                free = busyStreamers_ + streamJobs_.size() < limits_.streamWorkers;
            }
            // No stream worker free: refused, so that streams never wait for (or take) a call's worker.
            if (!free) return refuseAndLinger(fd, 503);
        }
        Conn conn;
        if (!take(fd, conn)) return;
        conn.bodyBytes = bodyBytes;
        std::lock_guard lock(mu_);
        auto& queue = stream ? streamJobs_ : jobs_;
        queue.push_back(std::move(conn));
        // A thread more while the queued requests outnumber the idle threads, up to the limit. Only this
        // thread starts workers, and `stop` joins it before it joins them.
        auto& threads = stream ? streamers_ : workers_;
        const std::size_t idle = stream ? idleStreamers_ : idleWorkers_;
        const std::size_t limit = stream ? limits_.streamWorkers : std::max<std::size_t>(limits_.workers, 1);
        if (queue.size() > idle && threads.size() < limit) threads.emplace_back([this, stream] { work(stream); });
        (stream ? streamReady_ : jobReady_).notify_one();
    }

    // What the gate makes of what a connection has sent so far.
    struct Verdict {
        enum Kind { Wait, Close, Refuse, Serve } kind = Wait;
        int status = 0;              // Refuse
        std::size_t bodyBytes = 0;   // Serve
        bool stream = false;         // Serve
    };

    // Looks at a connection's unread bytes (only a look: httplib reads the request itself once a worker
    // has it) and decides: a whole request to serve, a refusal, more to wait for, or the end. `buffer` is
    // the caller's own, since the gate and the workers check at the same time.
    Verdict check(int fd, bool hungUp, std::vector<char>& buffer) const {
        const std::size_t awaitBody = std::min(limits_.awaitBodyBytes, limits_.maxBodyBytes);
        buffer.resize(limits_.maxHeadBytes + awaitBody + 4);
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) return {Verdict::Close};
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return {Verdict::Wait};
            return {Verdict::Close};
        }
        const std::string_view seen(buffer.data(), static_cast<std::size_t>(n));
        std::size_t headEnd = seen.substr(0, limits_.maxHeadBytes + 4).find("\r\n\r\n");
        if (headEnd == std::string_view::npos) {
            if (seen.size() >= limits_.maxHeadBytes) return {Verdict::Refuse, 431};
            if (hungUp) return {Verdict::Close};  // a half-closed client never completes its head
            return {Verdict::Wait};
        }
        headEnd += 4;

        const Head head = parseHead(seen.substr(0, headEnd));
        if (head.badLength || (head.chunked && head.contentLength > 0)) return {Verdict::Refuse, 400};
        if (head.contentLength > limits_.maxBodyBytes) return {Verdict::Refuse, 413};
        if (head.chunked && !limits_.allowChunkedBody) return {Verdict::Refuse, 411};
        if (head.contentLength > 0 && head.contentLength <= awaitBody && !head.expectsContinue &&
            seen.size() < headEnd + head.contentLength)
            return {hungUp ? Verdict::Close : Verdict::Wait};
        const bool stream = limits_.streamWorkers > 0 && limits_.isStream && limits_.isStream(head.method, head.target);
        return {Verdict::Serve, 0, head.contentLength, stream};
    }

    // An edge on a watched connection: more of a head (or body) arrived, or the client closed.
    void inspect(int fd, std::uint32_t events) {
        bool closing = false;
        {
            std::lock_guard lock(mu_);
            auto it = pending_.find(fd);
            if (it == pending_.end()) return;
            closing = it->second.closing;
        }
        if (closing) return drain(fd);
        const Verdict verdict = check(fd, (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0, buffer_);
        switch (verdict.kind) {
            case Verdict::Wait: return;
            case Verdict::Close: {
                Conn conn;
                if (take(fd, conn)) drop(conn);
                return;
            }
            case Verdict::Refuse: return refuseAndLinger(fd, verdict.status);
            case Verdict::Serve: return dispatch(fd, verdict.bodyBytes, verdict.stream);
        }
    }

    // The next request of a kept connection, when it arrives whole within a moment of the answer and
    // passes the same checks as at the gate: the worker serves it at once, where handing the connection
    // back to the gate and on to a worker would cost two thread switches a request. Anything else (a
    // partial or refused head, a stream, an idle connection, other connections waiting for a worker)
    // goes back to the gate. Returns the size of the next request's body, or nothing.
    std::optional<std::size_t> nextOnSameWorker(const Conn& conn, std::vector<char>& buffer) {
        {
            std::lock_guard lock(mu_);
            if (stopping_ || !jobs_.empty()) return std::nullopt;
        }
        pollfd p{conn.fd, POLLIN, 0};
        const timespec linger{0, std::chrono::duration_cast<std::chrono::nanoseconds>(kKeptLinger).count()};
        if (::ppoll(&p, 1, &linger, nullptr) <= 0 || (p.revents & POLLIN) == 0) return std::nullopt;
        const Verdict verdict = check(conn.fd, false, buffer);
        if (verdict.kind != Verdict::Serve || verdict.stream) return std::nullopt;
        return verdict.bodyBytes;
    }

    // Closes what missed its deadline: a head that did not arrive, a kept connection left idle, a
    // refused one that did not finish sending. Returns the wait until the next deadline.
    int sweep() {
        const auto now = Clock::now();
        auto next = now + std::chrono::milliseconds(500);
        std::vector<int> expired;
        {
            std::lock_guard lock(mu_);
            for (const auto& [fd, conn] : pending_) {
                if (conn.deadline <= now) expired.push_back(fd);
                else next = std::min(next, conn.deadline);
            }
        }
        for (int fd : expired) {
            bool closing = true;
            {
                std::lock_guard lock(mu_);
                if (auto it = pending_.find(fd); it != pending_.end()) closing = it->second.closing;
            }
            char byte;
            // A started head gets its answer (and a moment to read it); an idle connection just closes.
            if (!closing && ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
                refuseAndLinger(fd, 408);
                continue;
            }
            Conn conn;
            if (take(fd, conn)) drop(conn);
        }
        return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
    }

    // A larger body was served: what it freed goes back to the system once no larger body has come for
    // a moment. glibc keeps freed blocks for reuse, so parsing a body of a few hundred KiB on each of many
    // workers would otherwise leave that much resident; trimming after each one instead would make a run
    // of large calls fault in fresh pages every time.
    void trimSoon() {
        {
            std::lock_guard lock(mu_);
            trimAt_ = Clock::now() + kTrimQuiet;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof(one));
    }

    // Trims when the quiet moment has passed; the wait until it is due, if one is.
    std::optional<Clock::duration> trimIfQuiet() {
        const auto now = Clock::now();
        {
            std::lock_guard lock(mu_);
            if (!trimAt_) return std::nullopt;
            if (*trimAt_ > now) return *trimAt_ - now;
            trimAt_.reset();
        }
        ::malloc_trim(0);
        return std::nullopt;
    }

    void loop() {
        std::array<epoll_event, 64> events;
        int timeout = 500;
        for (;;) {
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout);
            {
                std::lock_guard lock(mu_);
                if (stopping_) return;
            }
            for (int i = 0; i < n; ++i) {
                if (events[i].data.fd == wake_) {
                    std::uint64_t count;
                    [[maybe_unused]] auto read = ::read(wake_, &count, sizeof(count));
                    continue;
                }
                inspect(events[i].data.fd, events[i].events);
            }
            timeout = sweep();
            if (const auto due = trimIfQuiet())
                timeout = std::min<int>(timeout, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due).count()));
        }
    }

    void work(bool streams) {
        auto& queue = streams ? streamJobs_ : jobs_;
        auto& ready = streams ? streamReady_ : jobReady_;
        std::vector<char> peek;  // this worker's look at a kept connection's next request
        for (;;) {
            Conn conn;
            {
                std::unique_lock lock(mu_);
                auto& idle = streams ? idleStreamers_ : idleWorkers_;
                ++idle;
                ready.wait(lock, [&] { return stopping_ || !queue.empty(); });
                --idle;
                if (stopping_) return;
                conn = std::move(queue.front());
                queue.pop_front();
                if (streams) ++busyStreamers_;
            }
            bool keep;
            for (;;) {
                const bool last = streams || conn.served + 1 >= limits_.keepAliveMaxCount;
                keep = server_.serveOne(conn.fd, last);
                ++conn.served;
                if (conn.bodyBytes > limits_.trimAfterBodyBytes) trimSoon();
                if (!keep || streams) break;
                const auto next = nextOnSameWorker(conn, peek);
                if (!next) break;
                conn.bodyBytes = *next;
            }
            bool stopping;
            {
                std::lock_guard lock(mu_);
                stopping = stopping_;
                if (streams) --busyStreamers_;
            }
            if (keep && !stopping) {
                conn.deadline = Clock::now() + limits_.headDeadline;
                conn.bodyBytes = 0;
                watch(std::move(conn));
            } else {
                ::shutdown(conn.fd, SHUT_RDWR);
                drop(conn);
            }
        }
    }

    GatedServer& server_;
    const ServerLimits& limits_;
    const std::size_t maxConnections_;
    const std::size_t maxPerClient_;

    mutable std::mutex mu_;
    bool started_ = false;
    bool stopping_ = false;
    std::size_t open_ = 0;
    std::unordered_map<std::string, std::size_t> perClient_;
    std::unordered_map<int, Conn> pending_;
    std::deque<Conn> jobs_;
    std::deque<Conn> streamJobs_;
    std::size_t busyStreamers_ = 0;  // stream workers serving a stream now
    std::size_t idleWorkers_ = 0;    // workers waiting for a request
    std::size_t idleStreamers_ = 0;
    std::optional<Clock::time_point> trimAt_;  // a trim of freed memory is due then
    std::condition_variable jobReady_;
    std::condition_variable streamReady_;

    int epoll_ = -1;
    int wake_ = -1;
    std::vector<char> buffer_;  // the gate thread's peek buffer
    std::thread gate_;
    std::vector<std::thread> workers_;
    std::vector<std::thread> streamers_;
};

namespace {

// httplib's accept loop hands each connection to its task queue as a job that calls
// `process_and_close_socket`; the job only passes the socket to the gate, so it runs in place.
class GateQueue final : public httplib::TaskQueue {
public:
    explicit GateQueue(std::function<void()> onShutdown) : onShutdown_(std::move(onShutdown)) {}
    void enqueue(std::function<void()> job) override { job(); }
    void shutdown() override { onShutdown_(); }

private:
    std::function<void()> onShutdown_;
};

}  // namespace

GatedServer::GatedServer(ServerLimits limits) : limits_(std::move(limits)) {
    // How glibc holds memory, set once for the process before any server runs. By default each thread
    // gets an arena of its own whose thresholds follow the largest block freed: a worker's arena then
    // either gives back (and the next call faults in again) everything a large call used, or keeps it for
    // good, since malloc_trim leaves the top of a thread's arena alone. Here every thread allocates from
    // the one main arena (small blocks still come from each thread's own cache), blocks up to 4 MiB (a
    // large argument and its copies) are reused call after call, larger ones (a parser's buffers for such
    // a document, mostly untouched) are mapped on their own, up to 32 MiB of free top stay for the next
    // call, and all of it goes back to the system once the server is quiet (`trimSoon`).
    static std::once_flag largeBlocks;
    std::call_once(largeBlocks, [] {
        ::mallopt(M_ARENA_MAX, 1);
        ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
        ::mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    });
    gate_ = std::make_shared<Gate>(*this, limits_);
    new_task_queue = [this] {
        gate_->start();
        return new GateQueue([gate = gate_] { gate->stop(); });
    };
    set_payload_max_length(limits_.maxBodyBytes);
    set_read_timeout(limits_.readTimeoutSeconds, 0);
    set_write_timeout(limits_.writeTimeoutSeconds, 0);
    set_keep_alive_max_count(limits_.keepAliveMaxCount);
    set_keep_alive_timeout(std::max<time_t>(1, std::chrono::ceil<std::chrono::seconds>(limits_.headDeadline).count()));
}

GatedServer::~GatedServer() {
    stop();
    gate_->stop();
}

std::size_t GatedServer::openConnections() const { return gate_->open(); }

bool GatedServer::process_and_close_socket(socket_t sock) {
    gate_->admit(sock);
    return true;
}

bool GatedServer::serveOne(socket_t sock, bool lastRequest) {
    GateStream stream(sock, limits_.readTimeoutSeconds * 1000, limits_.writeTimeoutSeconds * 1000);
    bool closed = false;
    const bool ok = process_request(stream, lastRequest, closed, {});
    return ok && !closed && !lastRequest && !stream.holdsUnread();
}

}  // namespace mv
