#include "records/neis/neis_bridge.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "records/neis/neis_answer_cache.hpp"
#include "records/neis/neis_drafts.hpp"
#include "records/lists/record_items.hpp"
#include "records/record_store.hpp"
#include "util/gated_server.hpp"
#include "util/json_read.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

constexpr std::array kRegionalNeisOffices = {"sen", "pen", "dge", "ice", "gen", "dje", "use", "sje", "goe",
                                             "kwe", "cbe", "cne", "jbe", "jne", "gbe", "gne", "jje"};

std::vector<NeisAutoInputRecord> behaviourOpinions(Database& db) {
    return records::neisRecordsFromRows(
        db.prepareCached("SELECT s.student_number, s.name, o.content FROM local_students s "
                   "JOIN local_opinions o ON o.student_id = s.id "
                   "WHERE s.is_active = 1 ORDER BY s.student_number ASC"));
}

std::vector<NeisAutoInputRecord> subjectFeedback(Database& db, std::string_view subject) {
    return records::neisRecordsFromRows(
        db.prepareCached("SELECT s.student_number, s.name, c.feedback FROM local_curriculum c "
                   "JOIN local_students s ON s.id = c.student_id "
                   "WHERE s.is_active = 1 AND c.subject = ? ORDER BY s.student_number ASC",
                   subject));
}

// The subject's texts: for each student the text adopted for the subject when there is one, else the
// student's evaluation feedback (one record per evaluation), by student number. Without any adopted
// text the answer is the feedback exactly as it has always been served.
std::vector<NeisAutoInputRecord> subjectTexts(App& app, Database& db, std::string_view subject) {
    if (subject.empty()) return {};
    const auto adopted = adoptedNeisDrafts(app, "subject", subject);
    if (adopted.empty()) return subjectFeedback(db, subject);
    std::unordered_set<std::string> withDraft;
    for (const auto& draft : adopted) withDraft.insert(draft.studentId);
    auto feedback = records::studentNeisRecordsFromRows(
        db.prepareCached("SELECT s.id, s.student_number, s.name, c.feedback FROM local_curriculum c "
                         "JOIN local_students s ON s.id = c.student_id "
                         "WHERE s.is_active = 1 AND c.subject = ? ORDER BY s.student_number ASC",
                         subject));
    std::erase_if(feedback, [&withDraft](const records::StudentNeisRecord& row) { return withDraft.contains(row.studentId); });
    // Both lists are by number: merge them, a student's feedback before another's draft of the same number.
    std::vector<NeisAutoInputRecord> out;
    out.reserve(feedback.size() + adopted.size());
    auto next = feedback.begin();
    for (const auto& draft : adopted) {
        for (; next != feedback.end() && next->record.number <= draft.record.number; ++next) out.push_back(next->record);
        out.push_back(draft.record);
    }
    for (; next != feedback.end(); ++next) out.push_back(next->record);
    return out;
}

// One record per student with one NEIS line per item, oldest item first. Lines are grouped by the
// student's id, not the number: two students of different classes may share a number, and one's awards
// must never land in the other's NEIS field. The records keep the order of their first rows, so they
// stay ascending by number.
std::vector<NeisAutoInputRecord> recordItemLines(Database& db, std::string_view itemType) {
    std::vector<NeisAutoInputRecord> out;
    auto statement = db.prepareCached(
        "SELECT s.id, s.student_number, s.name, i.f1, i.f2, i.f3, i.f4 FROM local_record_items i "
        "JOIN local_students s ON s.id = i.student_id "
        "WHERE s.is_active = 1 AND i.item_type = ? "
        "ORDER BY s.student_number ASC, i.created_at ASC, i.rowid ASC",
        itemType);
    if (!statement) return out;
    std::unordered_map<std::string, std::size_t> recordOfStudent;
    records::eachRow(*statement, [&](Statement& row) {
        if (row.isNull(0) || row.isNull(1) || row.isNull(2)) return;
        RecordItem item;
        item.item_type = itemType;
        item.f1 = row.text(3);
        item.f2 = row.text(4);
        item.f3 = row.text(5);
        item.f4 = row.text(6);
        std::string line = formatRecordItem(item);
        if (line.empty()) return;
        const auto [at, first] = recordOfStudent.try_emplace(row.text(0), out.size());
        if (first) {
            out.push_back({static_cast<int>(row.int64(1)), row.text(2), std::move(line)});
        } else {
            (out[at->second].text += '\n') += line;
        }
    });
    return out;
}

// JSON text with "<", ">", "&", U+2028 and U+2029 written as \u escapes. In JSON output these only occur
// inside strings, so escaping them throughout is exact; they keep a text from closing a script element
// or starting markup wherever a page puts the answer.
std::string escapeForPages(std::string_view json) {
    std::string out;
    out.reserve(json.size() + json.size() / 16);
    std::size_t done = 0;
    for (std::size_t at = 0; at < json.size(); ++at) {
        // A plain test per byte: find_first_of with a set is three times slower on 50 KB answers.
        const char c = json[at];
        if (c != '<' && c != '>' && c != '&' && c != '\xE2') continue;  // E2 starts U+2028 and U+2029
        static constexpr std::pair<std::string_view, std::string_view> kEscapes[] = {
            {"<", "\\u003c"}, {">", "\\u003e"}, {"&", "\\u0026"}, {"\u2028", "\\u2028"}, {"\u2029", "\\u2029"}};
        const std::string_view rest = json.substr(at);
        const auto* escape = std::ranges::find_if(kEscapes, [rest](const auto& e) { return rest.starts_with(e.first); });
        if (escape == std::end(kEscapes)) continue;  // another character starting with E2
        out.append(json.substr(done, at - done));
        out.append(escape->second);
        done = at + escape->first.size();
        at = done - 1;
    }
    out.append(json.substr(done));
    return out;
}

// What the body writer does with each byte of a text.
enum ByteKind : std::uint8_t { kPlain, kEscaped, kLead, kNeverValid };

constexpr std::array<std::uint8_t, 256> kByteKinds = [] {
    std::array<std::uint8_t, 256> kinds{};
    for (int c = 0; c < 0x20; ++c) kinds[c] = kEscaped;
    for (char c : {'"', '\\', '<', '>', '&'}) kinds[static_cast<unsigned char>(c)] = kEscaped;
    for (int c = 0x80; c < 0x100; ++c) kinds[c] = kNeverValid;  // continuation bytes, C0, C1, F5 and above
    for (int c = 0xC2; c <= 0xF4; ++c) kinds[c] = kLead;
    return kinds;
}();

// The length of the well-formed UTF-8 sequence starting with a lead byte at `at`, or 0: no over-long
// forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view text, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    std::size_t length = 4;
    if (*p <= 0xDF) length = 2;
    else if (*p <= 0xEF) length = 3, lo = *p == 0xE0 ? 0xA0 : 0x80, hi = *p == 0xED ? 0x9F : 0xBF;
    else lo = *p == 0xF0 ? 0x90 : 0x80, hi = *p == 0xF4 ? 0x8F : 0xBF;
    if (text.size() - at < length || p[1] < lo || p[1] > hi) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return length;
}

std::string_view escapeOf(unsigned char c, char (&scratch)[6]) {
    switch (c) {
        case '"': return "\\\"";
        case '\\': return "\\\\";
        case '<': return "\\u003c";
        case '>': return "\\u003e";
        case '&': return "\\u0026";
        case '\b': return "\\b";
        case '\t': return "\\t";
        case '\n': return "\\n";
        case '\f': return "\\f";
        case '\r': return "\\r";
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            scratch[0] = '\\', scratch[1] = 'u', scratch[2] = '0', scratch[3] = '0';
            scratch[4] = kHex[c >> 4], scratch[5] = kHex[c & 15];
            return {scratch, 6};
        }
    }
}

// Appends `text` as a JSON string the way the answer has always been written: nlohmann's escapes
// (quote, backslash, \b \t \n \f \r, other control characters as \u00xx, everything else as it is) and
// then the page escapes above. A text that is not valid UTF-8 goes through nlohmann itself, which
// writes U+FFFD for the invalid bytes.
void appendPageSafeString(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out += '"';
    std::size_t done = 0;
    const auto flush = [&](std::size_t at, std::string_view escape, std::size_t skip) {
        out.append(text.data() + done, at - done);
        out.append(escape);
        done = at + skip;
    };
    char scratch[6];
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        switch (kByteKinds[c]) {
            case kPlain:
                ++at;
                break;
            case kEscaped:
                flush(at, escapeOf(c, scratch), 1);
                ++at;
                break;
            case kLead:
                if (const std::size_t length = sequenceLength(text, at); length != 0) {
                    // U+2028 and U+2029 end a line in script text.
                    if (c == 0xE2 && text[at + 1] == '\x80' && (text[at + 2] == '\xA8' || text[at + 2] == '\xA9'))
                        flush(at, text[at + 2] == '\xA8' ? "\\u2028" : "\\u2029", 3);
                    at += length;
                    break;
                }
                [[fallthrough]];
            default:
                out.resize(start);
                out += escapeForPages(
                    nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
                return;
        }
    }
    out.append(text.data() + done, text.size() - done);
    out += '"';
}

std::string normalisedOrigin(std::string_view origin) {
    std::string_view trimmed = text::trimSpace(origin);
    if (trimmed.ends_with('/')) trimmed.remove_suffix(1);
    return std::string(trimmed);
}

std::size_t headerBytes(const httplib::Request& req) {
    std::size_t total = 0;
    for (const auto& [name, value] : req.headers) total += name.size() + value.size() + 4;  // ": " and CRLF
    return total;
}

void printBridgeError(const std::string& message) {
    std::printf("[NEIS Bridge] Local server error: %s\n", message.c_str());
    std::fflush(stdout);
}

}  // namespace

std::vector<NeisAutoInputRecord> collectNeisAutoRecords(App& app, std::string_view recordType,
                                                        std::string_view area) {
    Database* db = app.store();
    if (db == nullptr) return {};
    if (recordType == "behavior") return behaviourOpinions(*db);
    if (recordType == "subject") return subjectTexts(app, *db, area);
    if (isRecordItemType(recordType)) return recordItemLines(*db, recordType);
    return neisDraftsForBridge(app, recordType, area);
}

std::string neisRecordsBody(const std::vector<NeisAutoInputRecord>& records) {
    if (records.empty()) return "null\n";
    std::size_t size = 2;
    for (const auto& record : records) size += 40 + record.name.size() + record.text.size();
    std::string body;
    body.reserve(size + size / 16);
    body += '[';
    for (const auto& record : records) {
        if (body.size() > 1) body += ',';
        body += "{\"number\":";
        char digits[16];
        body.append(digits, std::to_chars(digits, digits + sizeof digits, record.number).ptr);
        body += ",\"name\":";
        appendPageSafeString(body, record.name);
        body += ",\"text\":";
        appendPageSafeString(body, record.text);
        body += '}';
    }
    body += "]\n";
    return body;
}

std::vector<std::string> defaultNeisBridgeOrigins() {
    std::vector<std::string> origins{"https://neis.go.kr"};
    for (const char* office : kRegionalNeisOffices) origins.push_back(std::string("https://") + office + ".neis.go.kr");
    return origins;
}

std::vector<std::string> neisBridgeOrigins(App& app) {
    const std::string stored = getAppSetting(app, kNeisBridgeOriginsSetting);
    if (stored.empty()) return defaultNeisBridgeOrigins();
    const auto parsed = readJsonOrDiscarded(stored);
    if (!parsed.is_array()) return defaultNeisBridgeOrigins();
    std::vector<std::string> origins;
    for (const auto& entry : parsed)
        if (entry.is_string()) origins.push_back(normalisedOrigin(entry.get<std::string>()));
    return origins;
}

bool neisBridgeOriginAllowed(App& app, std::string_view origin) {
    if (origin.empty()) return false;
    const auto listed = [origin](const std::vector<std::string>& origins) {
        return std::ranges::find(origins, origin) != origins.end();
    };
    // The interface's own origins first: its requests then read nothing from the store to be let in.
    return listed(app.interfaceOrigins) || listed(neisBridgeOrigins(app));
}

int neisBridgePort() {
    static const int port = [] {
        const char* value = std::getenv(kNeisBridgePortVariable);
        if (value == nullptr || *value == '\0') return kNeisBridgeDefaultPort;
        char* end = nullptr;
        errno = 0;
        const long parsed = std::strtol(value, &end, 10);
        if (errno != 0 || *end != '\0' || parsed < 1 || parsed > 65535) return kNeisBridgeDefaultPort;
        return static_cast<int>(parsed);
    }();
    return port;
}

namespace {

// Connections pass a gate before a worker takes them (a whole request within the deadline, capped
// connections, refusals at once), so idle or slow sockets never hold one of the few workers.
ServerLimits bridgeLimits(const NeisBridgeOptions& options) {
    ServerLimits limits;
    limits.workers = options.workerThreads;
    limits.maxConnections = options.maxConnections;
    limits.maxConnectionsPerClient = options.maxConnectionsPerClient;
    limits.headDeadline = options.headDeadline;
    limits.maxHeadBytes = options.maxHeaderBytes + 8 * 1024;  // the header fields and a request line
    limits.maxBodyBytes = options.maxBodyBytes;
    limits.allowChunkedBody = false;
    limits.readTimeoutSeconds = options.readTimeoutSeconds;
    limits.writeTimeoutSeconds = options.writeTimeoutSeconds;
    return limits;
}

}  // namespace

struct NeisBridgeServer::Server {
    explicit Server(const NeisBridgeOptions& options) : http(bridgeLimits(options)) {}
    GatedServer http;
    NeisAnswerCache answers;
};

NeisBridgeServer::NeisBridgeServer(App& app, NeisBridgeOptions options)
    : app_(app), options_(options), server_(std::make_unique<Server>(options_)) {
    routes();
}

NeisBridgeServer::~NeisBridgeServer() { stop(); }

Result<int> NeisBridgeServer::bind() {
    const std::string address = "127.0.0.1:" + std::to_string(options_.port);
    errno = 0;
    if (options_.port == 0) {
        const int port = server_->http.bind_to_any_port("127.0.0.1");
        if (port <= 0) return fail("listen tcp " + address + ": bind: " + std::strerror(errno));
        port_ = port;
    } else {
        if (!server_->http.bind_to_port("127.0.0.1", options_.port))
            return fail("listen tcp " + address + ": bind: " + std::strerror(errno));
        port_ = options_.port;
    }
    // httplib listens with a backlog of 5: a burst of connections beyond that loses SYNs, and each lost
    // one costs its client a second. Listening again on the bound socket only raises the backlog.
    if (listenSocket_ >= 0) ::listen(listenSocket_, SOMAXCONN);
    return port_;
}

Status NeisBridgeServer::run() {
    running_ = true;
    if (stopping_) {
        running_ = false;
        return {};
    }
    errno = 0;
    const bool clean = server_->http.listen_after_bind();
    const int error = errno;
    running_ = false;
    if (!clean && !stopping_)
        return fail("accept tcp 127.0.0.1:" + std::to_string(port_) + ": " + std::strerror(error));
    return {};
}

void NeisBridgeServer::stop() {
    stopping_ = true;
    // httplib ignores a stop that comes before its loop has marked itself running: wait for that moment
    // when `run` has begun, so the stop is never lost.
    while (running_ && !server_->http.is_running()) std::this_thread::yield();
    server_->http.stop();
}

void NeisBridgeServer::routes() {
    auto& http = server_->http;
    http.set_tcp_nodelay(true);
    // httplib's default adds SO_REUSEPORT, with which a second copy of the program (another teacher's home
    // on this computer) would bind the same port and the kernel would split the NEIS pages' requests
    // between two rosters. Address reuse alone still allows a quick restart.
    http.set_socket_options([this](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        listenSocket_ = sock;
    });

    // Before routing, for every path: only requests addressed to this server by its loopback name. A page
    // whose own host name was rebound to 127.0.0.1 reads "same-origin" (no Origin header) but sends its own
    // name here.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        const std::string port = std::to_string(port_);
        if (host != "localhost:" + port && host != "127.0.0.1:" + port) {
            res.status = 403;
            return httplib::Server::HandlerResponse::Handled;
        }
        if (headerBytes(req) > options_.maxHeaderBytes) {
            res.status = 431;
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The answers and the NEIS origins setting come from the store, and are kept until the next write.
    const auto originAllowed = [this](const std::string& origin) {
        const std::shared_ptr<Database> store = app_.secureDB;
        if (!options_.cacheAnswers || store == nullptr || origin.empty()) return neisBridgeOriginAllowed(app_, origin);
        if (std::ranges::find(app_.interfaceOrigins, origin) != app_.interfaceOrigins.end()) return true;
        const auto origins = server_->answers.origins(store, [this] { return neisBridgeOrigins(app_); });
        return std::ranges::find(*origins, origin) != origins->end();
    };
    const auto answer = [this](const std::string& type, const std::string& area) {
        const auto build = [&] { return neisRecordsBody(collectNeisAutoRecords(app_, type, area)); };
        const std::shared_ptr<Database> store = app_.secureDB;
        if (!options_.cacheAnswers || store == nullptr) return std::make_shared<const std::string>(build());
        return server_->answers.answer(store, type, area, build);
    };
    const auto serve = [this, originAllowed, answer](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Vary", "Origin");
        res.set_header("Cache-Control", "no-store");
        const bool hasOrigin = req.has_header("Origin");
        const std::string origin = req.get_header_value("Origin");
        if (hasOrigin && !originAllowed(origin)) {
            res.status = 403;
            return;
        }
        if (hasOrigin) res.set_header("Access-Control-Allow-Origin", origin);
        res.set_header("Access-Control-Allow-Methods", "GET, OPTIONS");
        res.set_header("Access-Control-Allow-Headers", "Content-Type");
        if (req.method == "OPTIONS") {
            // Browsers ask before a public page (NEIS) may reach a loopback server.
            if (hasOrigin && req.get_header_value("Access-Control-Request-Private-Network") == "true")
                res.set_header("Access-Control-Allow-Private-Network", "true");
            res.status = 200;
            return;
        }
        if (app_.store() == nullptr) {
            res.status = 500;
            res.set_header("X-Content-Type-Options", "nosniff");
            res.set_content("database not initialized\n", "text/plain; charset=utf-8");
            return;
        }
        const std::string type = req.get_param_value("type").empty() ? "behavior" : req.get_param_value("type");
        std::string area = req.get_param_value("area");
        if (type == "subject") {
            if (std::string subject = req.get_param_value("subject"); !subject.empty()) area = std::move(subject);
        }
        res.status = 200;
        res.set_content(*answer(type, area), "application/json");
    };
    // The clients use GET; the other methods are answered alike.
    http.Get(kNeisBridgePath, serve);
    http.Post(kNeisBridgePath, serve);
    http.Put(kNeisBridgePath, serve);
    http.Patch(kNeisBridgePath, serve);
    http.Delete(kNeisBridgePath, serve);
    http.Options(kNeisBridgePath, serve);
}

void startLocalNeisBridgeServer(App& app) {
    const int port = neisBridgePort();
    std::printf("[NEIS Bridge] Starting local server on 127.0.0.1:%d\n", port);
    std::fflush(stdout);
    std::thread([&app, port] {
        NeisBridgeServer server(app, {.port = port});
        if (auto bound = server.bind(); !bound) return printBridgeError(bound.error().message);
        if (auto served = server.run(); !served) printBridgeError(served.error().message);
    }).detach();
}

}  // namespace mv
