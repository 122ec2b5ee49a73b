#include "rpc/transport.hpp"

#include <openssl/crypto.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <stdexcept>

#include <httplib.h>

#include "rpc/json_args.hpp"
#include "rpc/json_text.hpp"
#include "util/gated_server.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

// Scripts only from the program itself. The page also talks to the school server (any address on the
// school's network), the sync service and the admin web directly, so connections may go anywhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self' http: https: ws: wss:; worker-src 'self' blob:; object-src 'none'; "
    "base-uri 'none'; frame-ancestors 'none'; form-action 'none'";

// The HWP editor page runs the HWP library's WebAssembly, reaches nothing but the program, and only the
// interface may frame it. The interface frames it under the program's other loopback name, which gives
// the page an origin of its own: it cannot reach the interface's storage or launch token.
constexpr std::string_view kEditorPage = "hwp-editor/index.html";

std::string loopbackOrigins(int port) {
    const std::string p = std::to_string(port);
    return "http://127.0.0.1:" + p + " http://localhost:" + p;
}

// The interface's pages may frame the program's own editor page and a configured remote one (https).
std::string pageContentSecurityPolicy(int port) {
    return std::string(kContentSecurityPolicy) + "; frame-src 'self' " + loopbackOrigins(port) + " https:";
}

std::string editorContentSecurityPolicy(int port) {
    return "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'; "
           "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; worker-src 'self' blob:; "
           "object-src 'none'; base-uri 'none'; frame-ancestors " +
           loopbackOrigins(port) + "; form-action 'none'";
}

bool equalConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

void setCommonHeaders(httplib::Response& res) {
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
}

constexpr const char* kJsonType = "application/json; charset=utf-8";

// httplib compresses a body set with `set_content` on every request that accepts it. Answers and files
// go out through a content provider of known length instead, which it sends as they are: the files
// have their compressed forms already, and on the loopback interface compressing an answer costs more
// than sending it.
void sendStatic(httplib::Response& res, std::string_view bytes, const std::string& type) {
    res.headers.erase("Content-Type");
    if (bytes.empty()) {
        res.set_content(std::string(), type);
        return;
    }
    res.set_content_provider(bytes.size(), type, [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(bytes.data() + offset, length);
    });
}

void sendOwned(httplib::Response& res, std::string body, const std::string& type) {
    if (body.empty()) return sendStatic(res, {}, type);
    res.headers.erase("Content-Type");
    auto owned = std::make_shared<const std::string>(std::move(body));
    res.set_content_provider(owned->size(), type, [owned](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(owned->data() + offset, length);
    });
}

void setBody(httplib::Response& res, int status, std::string body) {
    res.status = status;
    sendOwned(res, std::move(body), kJsonType);
}

void sendJson(httplib::Response& res, int status, const Json& body) {
    setBody(res, status, body.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// The stored form of a file for a request's Accept-Encoding: Brotli before gzip, identity when the
// client takes neither (or the file has no smaller form). A coding with q=0 is refused.
enum class Coding { Identity, Brotli, Gzip };

Coding pickCoding(std::string_view accept, const EmbeddedFile& file) {
    double br = -1, gz = -1, any = -1;
    while (!accept.empty()) {
        const auto comma = accept.find(',');
        std::string_view item = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
        const auto semi = item.find(';');
        std::string_view name = item.substr(0, semi);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
        double q = 1;
        if (semi != std::string_view::npos) {
            std::string_view param = item.substr(semi + 1);
            while (!param.empty() && param.front() == ' ') param.remove_prefix(1);
            if (param.starts_with("q=") || param.starts_with("Q=")) {
                param.remove_prefix(2);
                q = 0;
                if (!param.empty() && param.front() == '1') q = 1;
                else if (param.starts_with("0.")) {
                    double scale = 0.1;
                    for (char c : param.substr(2)) {
                        if (c < '0' || c > '9') break;
                        q += (c - '0') * scale;
                        scale /= 10;
                    }
                }
            }
        }
        auto is = [&](std::string_view word) {
            return name.size() == word.size() &&
                   std::equal(name.begin(), name.end(), word.begin(),
                              [](char a, char b) { return (a | 0x20) == b; });
        };
        if (is("br")) br = q;
        else if (is("gzip") || is("x-gzip")) gz = q;
        else if (name == "*") any = q;
    }
    if (br < 0) br = any;
    if (gz < 0) gz = any;
    if (!file.br.empty() && br > 0 && (br >= gz || file.gzip.empty())) return Coding::Brotli;
    if (!file.gzip.empty() && gz > 0) return Coding::Gzip;
    return Coding::Identity;
}

// Vite writes the bundle's files under "assets/" with a hash of their content in the name.
bool isHashedAsset(std::string_view path) { return path.starts_with("assets/"); }

// {"result": …} or {"error": "…"}, written without copying a large result into another JSON value.
void sendOpResult(httplib::Response& res, const OpResult& result) {
    if (!result) return sendJson(res, 200, {{"error", result.error().message}});
    std::string body = "{\"result\":";
    appendJsonText(body, *result);
    body += '}';
    setBody(res, 200, std::move(body));
}

constexpr std::string_view kEventsPath = "/api/events";

ServerLimits limitsFor(const TransportOptions& options) {
    ServerLimits limits;
    limits.workers = options.workerThreads;
    limits.streamWorkers = options.eventStreams;
    limits.maxConnections = options.maxConnections;
    limits.maxConnectionsPerClient = options.maxConnectionsPerClient;
    limits.headDeadline = options.headDeadline;
    limits.maxBodyBytes = options.maxBodyBytes;
    limits.keepAliveMaxCount = 100000;
    // Per read of a large body; the token is checked from the head before any of the body is read.
    limits.readTimeoutSeconds = 10;
    limits.writeTimeoutSeconds = 30;
    limits.isStream = [](std::string_view method, std::string_view target) {
        return method == "GET" && target.substr(0, target.find('?')) == kEventsPath;
    };
    limits.refusalContentType = "application/json; charset=utf-8";
    limits.refusalBody = [](int status) {
        const char* text = status == 413   ? "request body too large"
                           : status == 431 ? "request head too large"
                           : status == 408 ? "request head too slow"
                           : status == 503 ? "too many connections"
                                           : "bad request";
        return Json{{"error", text}}.dump();
    };
    return limits;
}

}  // namespace

struct ShellTransport::Server {
    explicit Server(const TransportOptions& options) : http(limitsFor(options)) {}
    GatedServer http;
};

std::string newLaunchToken() {
    // Straight from the kernel's random source: the crypto library's generator would be set up (a few
    // milliseconds) only for this, on the way to the first answer.
    std::array<unsigned char, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("no random source for the launch token");
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0f]);
    }
    return out;
}

std::string contentTypeFor(std::string_view path) {
    const auto dot = path.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
    if (ext == "html") return "text/html; charset=utf-8";
    if (ext == "js" || ext == "mjs") return "text/javascript; charset=utf-8";
    if (ext == "css") return "text/css; charset=utf-8";
    if (ext == "json" || ext == "map") return "application/json; charset=utf-8";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "png") return "image/png";
    if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
    if (ext == "webp") return "image/webp";
    if (ext == "gif") return "image/gif";
    if (ext == "ico") return "image/x-icon";
    if (ext == "woff2") return "font/woff2";
    if (ext == "woff") return "font/woff";
    if (ext == "ttf") return "font/ttf";
    if (ext == "wasm") return "application/wasm";
    if (ext == "txt") return "text/plain; charset=utf-8";
    if (ext == "xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (ext == "pdf") return "application/pdf";
    return "application/octet-stream";
}

ShellTransport::ShellTransport(const OpRegistry& ops, EventHub& events, std::span<const EmbeddedFile> files,
                               TransportOptions options)
    : ops_(ops), events_(events), files_(files), options_(std::move(options)),
      server_(std::make_unique<Server>(options_)) {
    if (options_.token.empty()) options_.token = newLaunchToken();
    routes();
}

// Only the server: the event hub outlives a transport that was made and dropped (a port that was taken).
ShellTransport::~ShellTransport() {
    if (server_) server_->http.stop();
}

std::string ShellTransport::startUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/#token=" + options_.token;
}

Result<int> ShellTransport::bind() {
    if (options_.port == 0) {
        const int port = server_->http.bind_to_any_port("127.0.0.1");
        if (port <= 0) return fail("could not bind 127.0.0.1");
        port_ = port;
    } else {
        if (!server_->http.bind_to_port("127.0.0.1", options_.port))
            return fail("could not bind 127.0.0.1:" + std::to_string(options_.port));
        port_ = options_.port;
    }
    // httplib listens with a backlog of 5; a page that opens many connections at once would lose SYNs
    // and wait a second for each. Listening again on the bound socket only raises the backlog.
    if (listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
    return port_;
}

void ShellTransport::run() { server_->http.listen_after_bind(); }

void ShellTransport::stop() {
    events_.closeAll();
    if (server_) server_->http.stop();
}

void ShellTransport::routes() {
    auto& http = server_->http;
    // httplib's default adds SO_REUSEPORT, with which another copy of the program (another teacher's home
    // on this computer, same --port) could share the port and receive half of this window's calls.
    http.set_socket_options([this](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenSocket_ = sock;
    });
    // Calls are small request/answer pairs: without TCP_NODELAY each one waits out delayed ACKs.
    http.set_tcp_nodelay(true);
    // Runs after each answer was written.
    if (options_.onFirstAnswer)
        http.set_logger([this, told = std::make_shared<std::atomic<bool>>(false)](const httplib::Request&,
                                                                                  const httplib::Response&) {
            if (!told->exchange(true)) options_.onFirstAnswer();
        });

    // Host and Origin come first, for every path: a page of another site (or one that rebinds its name
    // to 127.0.0.1) must not read the interface files or call anything.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        setCommonHeaders(res);
        const std::string port = std::to_string(port_);
        const std::string host = req.get_header_value("Host");
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            sendJson(res, 403, {{"error", "forbidden host"}});
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
                sendJson(res, 403, {{"error", "forbidden origin"}});
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        if (req.path.starts_with("/api/")) {
            std::string given = req.get_header_value("X-Marovinta-Token");
            if (given.empty() && req.path == "/api/events") given = req.get_param_value("token");
            if (!equalConstantTime(given, options_.token)) {
                sendJson(res, 401, {{"error", "missing or wrong token"}});
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.has_header("Content-Security-Policy")) setCommonHeaders(res);
        if (res.body.empty() && !res.content_provider_) {
            const char* text = res.status == 413 ? "request body too large" : "request failed";
            sendJson(res, res.status, {{"error", text}});
        }
    });

    // The body is read into a buffer with room after it, so the arguments parse without another copy.
    const auto call = [this](const std::string& name, std::string& body, httplib::Response& res) {
        auto args = JsonArgs::parse(body, body.capacity());
        if (!args) {
            sendJson(res, 400, {{"error", args.error().message}});
            return;
        }
        sendOpResult(res, ops_.invoke(name, *args));
    };
    http.Post(R"(/api/op/([A-Za-z0-9_]+))",
              [this, call](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                  const std::string length = req.get_header_value("Content-Length");
                  std::size_t declared = 0;
                  std::from_chars(length.data(), length.data() + length.size(), declared);
                  std::string body;
                  body.reserve(std::min(declared, options_.maxBodyBytes) + kJsonArgsPadding);
                  const bool whole = reader([&](const char* data, std::size_t n) {
                      body.append(data, n);
                      return body.size() <= options_.maxBodyBytes;
                  });
                  if (!whole) {
                      sendJson(res, body.size() > options_.maxBodyBytes ? 413 : 400,
                               {{"error", body.size() > options_.maxBodyBytes ? "request body too large" : "request failed"}});
                      return;
                  }
                  call(req.matches[1], body, res);
              });
    http.Post(R"(/api/op/([A-Za-z0-9_]+))", [call](const httplib::Request& req, httplib::Response& res) {
        std::string body = req.body;
        call(req.matches[1], body, res);
    });

    http.Get("/api/ops", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, 200, ops_.names());
    });

    http.Get(std::string(kEventsPath), [this](const httplib::Request&, httplib::Response& res) {
        auto subscriber = events_.subscribe();
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscriber, first = true](std::size_t, httplib::DataSink& sink) mutable {
                if (first) {
                    // Lets the page know the stream is open before any event arrives.
                    first = false;
                    static constexpr std::string_view hello = ": connected\n\n";
                    return sink.write(hello.data(), hello.size());
                }
                if (subscriber->closed()) return false;
                auto frame = subscriber->next(std::chrono::seconds(15));
                if (!frame) {
                    if (subscriber->closed()) return false;
                    static constexpr std::string_view keepAlive = ": keep-alive\n\n";
                    return sink.write(keepAlive.data(), keepAlive.size());
                }
                return sink.write(frame->data(), frame->size());
            },
            [this, subscriber](bool) { events_.unsubscribe(subscriber); });
    });

    http.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        std::string_view path = req.path;
        if (path.starts_with("/api/")) {
            sendJson(res, 404, {{"error", "not found"}});
            return;
        }
        path.remove_prefix(1);
        if (path.empty()) path = "index.html";
        for (const auto& file : files_) {
            if (file.path == path) {
                if (path.ends_with(".html")) {
                    res.headers.erase("Content-Security-Policy");
                    res.set_header("Content-Security-Policy", path == kEditorPage ? editorContentSecurityPolicy(port_)
                                                                                  : pageContentSecurityPolicy(port_));
                }
                res.status = 200;
                if (isHashedAsset(path)) {
                    res.headers.erase("Cache-Control");
                    res.set_header("Cache-Control", "public, max-age=31536000, immutable");
                }
                res.set_header("Vary", "Accept-Encoding");
                const Coding coding = pickCoding(req.get_header_value("Accept-Encoding"), file);
                if (coding == Coding::Brotli) res.set_header("Content-Encoding", "br");
                if (coding == Coding::Gzip) res.set_header("Content-Encoding", "gzip");
                sendStatic(res,
                           coding == Coding::Brotli ? file.br
                           : coding == Coding::Gzip ? file.gzip
                                                    : file.data,
                           contentTypeFor(file.path));
                return;
            }
        }
        res.status = 404;
        sendStatic(res, "not found", "text/plain; charset=utf-8");
    });
}

}  // namespace mv
