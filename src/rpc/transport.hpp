// The shell transport: App operations, events and the interface files over HTTP on the loopback
// interface, for the window's web view and for a browser in headless mode.
//
//   POST /api/op/<Name>   body: JSON array of positional arguments → {"result": …} or {"error": "…"}
//   GET  /api/ops         → JSON array of operation names (the interface's feature test)
//   GET  /api/events      → Server-Sent Events, one per App emit
//   GET  /…               → the embedded interface files
//
// Every /api/ request needs the per-launch token (header X-Marovinta-Token; the event stream, which a
// browser cannot give headers, may pass it as ?token=). Requests whose Host is not this loopback
// address and port, or whose Origin is another site, are refused before anything runs.
//
// Connections pass a gate (util/gated_server) before any worker serves them: a request head must arrive
// whole within a few seconds, connections are capped in total and per client with an immediate refusal
// above the caps, a body above the limit is refused from its Content-Length, and event streams have a
// few threads of their own, so operation calls always find a worker.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "rpc/embedded_assets.hpp"
#include "rpc/event_hub.hpp"
#include "rpc/op_registry.hpp"
#include "util/result.hpp"

namespace mv {

struct TransportOptions {
    int port = 0;  // 0: any free port
    std::string token;
    std::size_t maxBodyBytes = 64 * 1024 * 1024;  // room for Base64 documents
    std::size_t workerThreads = 64;               // operation calls (and files) served at once
    std::size_t eventStreams = 16;                // event streams open at once (a window holds one); more are refused
    std::size_t maxConnections = 1024;            // then new connections are refused at once
    std::size_t maxConnectionsPerClient = 768;
    std::chrono::milliseconds headDeadline{5000};  // for a whole request head, and for an idle kept connection
    // Called once, on the serving thread, after the first answer of any kind was sent.
    std::function<void()> onFirstAnswer;
};

class ShellTransport {
public:
    ShellTransport(const OpRegistry& ops, EventHub& events, std::span<const EmbeddedFile> files,
                   TransportOptions options);
    ~ShellTransport();
    ShellTransport(const ShellTransport&) = delete;
    ShellTransport& operator=(const ShellTransport&) = delete;

    // Binds 127.0.0.1 and returns the port; the server does not answer until `run`.
    Result<int> bind();
    // Serves until `stop`. Blocks.
    void run();
    void stop();

    int port() const { return port_; }
    const std::string& token() const { return options_.token; }
    // "http://127.0.0.1:<port>/#token=<token>": the address the window or a browser opens.
    std::string startUrl() const;

private:
    struct Server;
    void routes();

    const OpRegistry& ops_;
    EventHub& events_;
    std::span<const EmbeddedFile> files_;
    TransportOptions options_;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    int listenSocket_ = -1;
};

// 32 bytes from the system's cryptographic random source, as 64 hex digits.
std::string newLaunchToken();

// The content type served for a file name, by its extension.
std::string contentTypeFor(std::string_view path);

}  // namespace mv
