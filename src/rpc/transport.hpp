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
#pragma once

#include <cstddef>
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
    std::size_t workerThreads = 64;               // event streams hold a worker each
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
