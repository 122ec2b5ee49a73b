// The gate in front of the servers' workers, as hostile and clumsy clients meet it.
#include "util/gated_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/raw_socket.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;
using test::RawSocket;
using test::statusOf;

// Carries no "Connection: close", so under HTTP/1.1 the same socket can send it again.
constexpr std::string_view kGet = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

// Runs a GatedServer on a loopback port in its own thread for the lifetime of one test. The
// handlers capture this, so the object has to stay in place until the destructor has joined the
// thread.
class Gated {
public:
    explicit Gated(ServerLimits limits) : server(std::move(limits)) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
        server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
        server.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            // Sends an event-stream comment about every 20 ms and ends only when done is set or
            // the write fails, so an open stream keeps its worker occupied for the whole test.
            res.set_chunked_content_provider("text/event-stream", [this](std::size_t, httplib::DataSink& sink) {
                if (done) return false;
                std::this_thread::sleep_for(20ms);
                return sink.write(": ping\n\n", 8);
            });
        });
        // Binding happens before the thread starts, so port is known once the constructor returns;
        // the wait below holds the test back until the server reports that it is running.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Gated() {
        // Set before stop() so that a stream provider still looping returns false at its next call
        // and lets its worker finish; otherwise the join could wait on it.
        done = true;
        server.stop();
        thread.join();
    }

    // One GET on a fresh connection: its status and how long it took.
    std::pair<int, std::chrono::milliseconds> timedGet() {
        const auto start = std::chrono::steady_clock::now();
        RawSocket s(port);
        s.send(kGet);
        const int status = statusOf(s.receive(5s, "hi"));
        return {status, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
    }

    GatedServer server;
    int port = 0;
    // Written by the test's thread and read by the stream handlers on worker threads, hence
    // atomic.
    std::atomic<bool> done{false};
    std::thread thread;
};

// Tight limits the tests build on. The 400 ms head deadline lies above the 200 and 300 ms bounds
// used below, so an answer within those bounds can't have come from the deadline expiring. The 48
// connections per client leave room for 40 slow ones plus a probe.
ServerLimits small() {
    ServerLimits limits;
    limits.workers = 2;
    limits.headDeadline = 400ms;
    limits.maxHeadBytes = 1024;
    limits.maxBodyBytes = 1024;
    limits.allowChunkedBody = false;
    limits.maxConnections = 64;
    limits.maxConnectionsPerClient = 48;
    return limits;
}

TEST(GatedServer, RefusesFromTheHeadAtOnce) {
    Gated gated(small());
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    // A length that is a valid number but too large gives 413, even 1000000000000000; one that
    // does not fit 64 bits or is not a number gives 400. The oversized head never reaches its
    // blank line, so the 431 has to come from counting bytes. The last case shows that an
    // acceptable request still passes.
    const Case cases[] = {
        {"body above the limit, none of it sent", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n", 413},
        {"absurd length", "POST /echo HTTP/1.1\r\nHost: x\r\ncontent-length: 1000000000000000\r\n\r\n", 413},
        {"length beyond 64 bits", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"length that is not a number", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n", 400},
        {"chunked body where none is taken", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"head above the limit", "GET /hello HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(2000, 'a'), 431},
        {"a body within the limit", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nhi", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto start = std::chrono::steady_clock::now();
        RawSocket s(gated.port);
        s.send(c.request);
        EXPECT_EQ(statusOf(s.receive(3s, "\r\n\r\n")), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    }
}

TEST(GatedServer, ClosesHeadsThatMissTheDeadline) {
    Gated gated(small());
    // One client has begun a head and the other sends nothing; the first is told 408, the second
    // gets no bytes at all.
    RawSocket started(gated.port), silent(gated.port);
    started.send("GET /hello HTTP/1.1\r\nHo");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(statusOf(started.receive(3s)), 408);
    EXPECT_EQ(silent.receive(3s), "");  // an idle connection just closes
    // Each read may last 3 s, so staying under 1.5 s shows that neither ran into its own timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    started.close();
    // Gives the server time to drop its count. The silent socket is still open on the client side,
    // so reaching zero depends on the server having closed it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(gated.server.openConnections(), 0u);
}

// Twenty unfinished heads and twenty bodies with 2 of 100 declared bytes face two workers. If
// either kind were handed to a worker before it was complete, the probes would have to wait behind
// them.
TEST(GatedServer, SlowHeadsAndBodiesNeverHoldAWorker) {
    Gated gated(small());  // two workers
    std::vector<RawSocket> slow;
    for (int i = 0; i < 40; ++i) {
        slow.emplace_back(gated.port);
        // Half send part of a head, half a whole head with a small body that never comes.
        slow.back().send(i % 2 ? std::string_view("GET /hello HTTP/1.1\r\n")
                               : std::string_view("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab"));
    }
    for (int i = 0; i < 5; ++i) {
        const auto [status, took] = gated.timedGet();
        EXPECT_EQ(status, 200);
        EXPECT_LT(took, 200ms);
    }
}

TEST(GatedServer, PassesOnAClientThatWaitsForContinueBeforeItsBody) {
    Gated gated(small());
    RawSocket s(gated.port);
    s.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    // This client holds its body back until it sees the interim 100, so a gate that waited for the
    // whole body first would leave both sides waiting for each other.
    EXPECT_EQ(statusOf(s.receive(300ms, "\r\n\r\n")), 100);
    s.send("ok");
    const std::string answer = s.receive(2s, "\r\n\r\nok");
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
}

TEST(GatedServer, EachRequestOfAKeptConnectionPassesTheGate) {
    ServerLimits limits = small();
    // With a single worker, a connection that kept it while idle or halfway through a head would
    // block the probe at the end.
    limits.workers = 1;
    Gated gated(limits);
    RawSocket kept(gated.port);
    kept.send(kGet);
    EXPECT_EQ(statusOf(kept.receive(2s, "hi")), 200);
    kept.send(kGet);
    EXPECT_EQ(statusOf(kept.receive(2s, "hi")), 200);
    // A second head dripped on the kept connection waits at the gate, not in the only worker.
    kept.send("GET /hel");
    const auto [status, took] = gated.timedGet();
    EXPECT_EQ(status, 200);
    EXPECT_LT(took, 200ms);
}

TEST(GatedServer, AnswersTheRequestsOfKeptConnectionsInOrder) {
    ServerLimits limits = small();
    limits.workers = 2;
    Gated gated(limits);
    // More kept connections than workers, each sending its next request right after its answer.
    std::vector<std::thread> clients;
    std::atomic<int> wrong{0};
    for (int c = 0; c < 4; ++c) {
        clients.emplace_back([&, c] {
            RawSocket kept(gated.port);
            for (int i = 0; i < 20; ++i) {
                char body[16];
                // The text is 7 characters, such as "c2-r013", matching the fixed Content-Length
                // as long as c has one digit and i at most three. It is unique to client and
                // round, so an answer that is late or belongs to another connection counts as
                // wrong.
                std::snprintf(body, sizeof body, "c%d-r%03d", c, i);
                kept.send(std::string("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 7\r\n\r\n") + body);
                const std::string answer = kept.receive(2s, std::string("\r\n\r\n") + body);
                if (statusOf(answer) != 200 || !answer.ends_with(body)) ++wrong;
            }
        });
    }
    for (auto& t : clients) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(GatedServer, RefusesTheNextRequestOfAKeptConnectionAsAtTheGate) {
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"body above the limit", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n\r\n", 413},
        {"length that is not a number", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n", 400},
        {"chunked body where none is taken", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"head above the limit", "GET /hello HTTP/1.1\r\nHost: x\r\nX-Fill: " + std::string(2000, 'a'), 431},
    };
    Gated gated(small());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case opens a new connection and completes one GET first, so the refused request is
        // the second on its connection.
        RawSocket kept(gated.port);
        kept.send(kGet);
        EXPECT_EQ(statusOf(kept.receive(2s, "hi")), 200);
        const auto start = std::chrono::steady_clock::now();
        kept.send(c.request);
        EXPECT_EQ(statusOf(kept.receive(3s, "\r\n\r\n")), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms);
    }
}

TEST(GatedServer, RefusesConnectionsOverTheCapsAtOnce) {
    ServerLimits limits = small();
    limits.maxConnectionsPerClient = 4;
    Gated gated(limits);
    std::vector<RawSocket> held;
    for (int i = 0; i < 4; ++i) held.emplace_back(gated.port);
    // Lets the server register the four idle connections before the fifth arrives. They send no
    // head, so the probe also has to come before the 400 ms deadline closes them.
    std::this_thread::sleep_for(50ms);
    const auto [status, took] = gated.timedGet();
    EXPECT_EQ(status, 503);
    EXPECT_LT(took, 200ms);
    // Dropping the held sockets must free their places; this comes well before the head deadline
    // would have closed them anyway.
    held.clear();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(gated.timedGet().first, 200);
}

TEST(GatedServer, StreamsHaveTheirOwnBoundedWorkers) {
    ServerLimits limits = small();
    limits.workers = 1;
    limits.streamWorkers = 2;
    // Ignores the first argument and matches the target exactly, so "/hello" still goes to the
    // ordinary worker.
    limits.isStream = [](std::string_view, std::string_view target) { return target == "/stream"; };
    Gated gated(limits);
    std::vector<RawSocket> streams;
    std::vector<int> statuses;
    for (int i = 0; i < 5; ++i) {
        streams.emplace_back(gated.port);
        streams.back().send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
        // Waiting for each answer's head before opening the next stream fixes the order of the
        // statuses. The sockets stay in the vector, so the first two streams keep both stream
        // workers busy while the other three are refused.
        statuses.push_back(statusOf(streams.back().receive(2s, "\r\n\r\n")));
    }
    EXPECT_EQ(statuses, (std::vector<int>{200, 200, 503, 503, 503}));
    // The single ordinary worker must still be free while both streams are running.
    const auto [status, took] = gated.timedGet();
    EXPECT_EQ(status, 200);
    EXPECT_LT(took, 200ms);
}

}  // namespace
}  // namespace mv
