// The local NEIS bridge: a small HTTP server on the loopback interface that hands the adopted record texts
// of the class (student number, name, text) to the bookmarklets running inside the NEIS pages and to the
// interface's NEIS input helper.
//
//   GET /api/neis/opinions?type=<record type>&area=<area>[&subject=<subject>]
//     → 200 application/json: [{"number":1,"name":"…","text":"…"}, …] or null, then a line feed
//
// It serves decrypted student texts to web pages, so it answers only requests that name it as
// localhost or 127.0.0.1 with its own port in `Host` (a page that rebinds its own name to 127.0.0.1 sends
// its own name there), and lets a page read the answer only when the page's `Origin` is exactly one of
// the interface's own origins or the NEIS origins of the setting below.
//
// Port: 5205, or MAROVINTA_NEIS_BRIDGE_PORT (1–65535) when set, read once per process; tests and a second
// copy of the program on one machine use that variable.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/neis/neis_record.hpp"
#include "util/result.hpp"

namespace mv {

class App;

inline constexpr int kNeisBridgeDefaultPort = 5205;
inline constexpr const char* kNeisBridgePortVariable = "MAROVINTA_NEIS_BRIDGE_PORT";
inline constexpr const char* kNeisBridgePath = "/api/neis/opinions";
// `app_settings` key of the NEIS web origins the bridge lets in: a JSON list of origin texts
// ("https://sen.neis.go.kr"). Absent, empty or not a list: the built-in list of NEIS origins.
inline constexpr const char* kNeisBridgeOriginsSetting = "neis_bridge_origins";

// The records of one record type, ascending by student number:
//   "behavior"                                the current behaviour opinions (the area is ignored)
//   "subject"                                 per student of the subject `area` (none when empty): the text
//                                             adopted for it (the NEIS draft of type "subject" and that
//                                             area), else the evaluations' feedback
//   "award", "cert", "reading", "volunteer"   one record per student, one NEIS line per item
//   any other type                            the NEIS drafts of that type (and of `area` when not empty)
// Active students only. Never fails: no store or a failing query gives the empty list, unreadable rows
// are left out.
std::vector<NeisAutoInputRecord> collectNeisAutoRecords(App& app, std::string_view recordType,
                                                        std::string_view area);

// The bridge's answer body: the JSON array with "<", ">", "&" (and U+2028, U+2029) inside texts written as
// \uXXXX escapes, or null for an empty list; then one line feed.
std::string neisRecordsBody(const std::vector<NeisAutoInputRecord>& records);

// https://neis.go.kr and the NEIS site of each of the 17 regional education offices.
std::vector<std::string> defaultNeisBridgeOrigins();

// The NEIS web origins in force: the setting's list, or the default list.
std::vector<std::string> neisBridgeOrigins(App& app);

// True when `origin` is exactly (scheme, host and port) one of the interface's own origins or one of
// the NEIS web origins in force.
bool neisBridgeOriginAllowed(App& app, std::string_view origin);

// The port the bridge listens on: MAROVINTA_NEIS_BRIDGE_PORT when it holds a port number, else 5205.
int neisBridgePort();

struct NeisBridgeOptions {
    int port = kNeisBridgeDefaultPort;  // 0: any free port (tests)
    std::size_t workerThreads = 8;      // requests served at once
    std::size_t maxConnections = 1024;  // open connections; beyond, a new one is refused at once
    std::size_t maxConnectionsPerClient = 768;
    std::chrono::milliseconds headDeadline{3000};  // for a whole request (head and small body), and for an idle kept connection
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxBodyBytes = 16 * 1024;  // the clients send none
    int readTimeoutSeconds = 5;
    int writeTimeoutSeconds = 5;
    bool cacheAnswers = true;  // keep each answer until the next write to the store (off: read every time)
};

// The bridge server itself; `startLocalNeisBridgeServer` runs one for the life of the process.
class NeisBridgeServer {
public:
    NeisBridgeServer(App& app, NeisBridgeOptions options = {});
    ~NeisBridgeServer();
    NeisBridgeServer(const NeisBridgeServer&) = delete;
    NeisBridgeServer& operator=(const NeisBridgeServer&) = delete;

    // Binds 127.0.0.1 and returns the port; nothing is answered before `run`.
    Result<int> bind();
    // Serves until `stop`; an error when the listener fails. Returns at once after an earlier `stop`.
    Status run();
    // Ends `run` (from any thread), also one that is only starting.
    void stop();

    int port() const { return port_; }

private:
    struct Server;
    void routes();

    App& app_;
    NeisBridgeOptions options_;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    int listenSocket_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
};

// Prints "[NEIS Bridge] Starting local server on 127.0.0.1:<port>", then binds and serves in a
// background thread and returns at once. When the server cannot start or stops with an error, that
// thread prints "[NEIS Bridge] Local server error: …" and ends; the program goes on without the bridge.
// Both lines go to standard output only, never to the log.
void startLocalNeisBridgeServer(App& app);

}  // namespace mv
