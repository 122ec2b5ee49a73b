// An httplib server that hands a connection to a worker only once a whole request head has arrived.
//
// httplib gives every accepted connection a pool thread at once and waits there, one read time-out per
// byte, for the request: a few connections that send their head a byte at a time hold every worker,
// and a long-lived answer (an event stream) holds one for its whole life. This server puts a gate in
// front of the pool instead:
//
//   accept ─▶ gate (one thread, epoll) ─▶ worker pool      serves the request, and the next ones already whole
//              │                        └▶ stream pool     long-lived answers, a few threads; none free: 503
//              └─ refuses at once: over the connection caps (503), a head larger than the limit (431),
//                 a Content-Length above the body limit (413), no head within the deadline (408)
//
// The gate only peeks at the socket, so httplib still parses the request itself. Each request of a kept
// connection passes the gate's checks again: a worker serves the next one itself only when it arrived
// whole right after the answer (and no other connection waits for a worker); anything else goes back to
// the gate, so keep-alive cannot be used to drip a second head into a worker.
//
// Why a subclass and not httplib's own hooks: httplib 0.11.4 offers a pre-routing handler (runs after
// the head was read, too late), per-read time-outs (no overall deadline) and a replaceable task queue
// (gets an opaque job, not the socket). Its accept loop calls the virtual `process_and_close_socket`
// with the socket and its protected `process_request` serves one request from any `Stream`, which is
// exactly the seam a gate needs without touching the library.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

namespace mv {

struct ServerLimits {
    std::size_t workers = 8;                 // requests served at once (their threads start as needed)
    std::size_t streamWorkers = 0;           // long-lived answers served at once; 0: none are streams
    std::size_t maxConnections = 1024;       // open connections in total; a new one beyond is refused at once
    std::size_t maxConnectionsPerClient = 768;  // the same, per peer address
    std::chrono::milliseconds headDeadline{3000};  // from accept (or the end of the previous answer) to a whole head
    std::size_t maxHeadBytes = 16 * 1024;    // request line and header fields
    std::size_t maxBodyBytes = 16 * 1024;    // refused from the Content-Length field, before any of it is read
    bool allowChunkedBody = true;            // false: a chunked body is refused (411)
    // Bodies up to this size (with the head) are awaited by the gate too, under the same deadline, so a
    // worker never waits for a small body that arrives a byte at a time.
    std::size_t awaitBodyBytes = 32 * 1024;
    std::size_t keepAliveMaxCount = 100;     // requests per connection
    int readTimeoutSeconds = 5;              // per read, once a worker serves the request (large bodies)
    int writeTimeoutSeconds = 5;
    // After a larger body, freed memory goes back to the system once the server has been without one for
    // a moment: parsing a body of a few hundred KiB on each of many workers would otherwise leave that
    // much in every worker's malloc arena.
    std::size_t trimAfterBodyBytes = 512 * 1024;
    // True for requests answered with a long-lived stream (method, target with its query).
    std::function<bool(std::string_view method, std::string_view target)> isStream;
    // The body of a refusal from the gate, by status; empty: no body.
    std::function<std::string(int status)> refusalBody;
    std::string refusalContentType = "text/plain; charset=utf-8";
};

class GatedServer : public httplib::Server {
public:
    explicit GatedServer(ServerLimits limits);
    ~GatedServer() override;
    GatedServer(const GatedServer&) = delete;
    GatedServer& operator=(const GatedServer&) = delete;

    const ServerLimits& limits() const { return limits_; }

    // Connections the server holds now (waiting at the gate, queued or served).
    std::size_t openConnections() const;

private:
    class Gate;
    friend class Gate;

    bool process_and_close_socket(socket_t sock) override;
    // Serves one request of `sock` on the calling (pool) thread; false when the connection is done.
    bool serveOne(socket_t sock, bool lastRequest);

    ServerLimits limits_;
    std::shared_ptr<Gate> gate_;  // lives from the start of `listen` to its end
};

}  // namespace mv
