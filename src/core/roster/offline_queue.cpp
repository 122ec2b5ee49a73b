#include "core/roster/offline_queue.hpp"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <spdlog/fmt/fmt.h>

#include "accounts/school_account.hpp"
#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "rpc/op_registry.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/http.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr auto kReplayInterval = 15s;
constexpr auto kReplayRequestTimeout = 10s;

// The roster calls among the queued ones, as the queue length and the clearing count them.
constexpr const char *kRosterCalls = "url LIKE '%/api/core/users%'";

// At most one replay in the whole process; a second one skips instead of waiting.
std::mutex replayMu;

// Replay messages go to standard output only, never into the log ring the feedback report reads.
template <class... A> void say(fmt::format_string<A...> format, A &&...args) {
    const std::string line = fmt::format(format, std::forward<A>(args)...) + "\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

// --- what may be queued and sent ------------------------------------------------------------------
//
// The interface can queue calls, and the replay sends them with the teacher's bearer token. So only the
// methods of the roster calls are kept, and only a path that stays on the school server once it is put
// after the base address: one leading "/", so it can neither name another host ("//host") nor slip into
// the address's user part, and nothing that the HTTP client would read differently (back-slashes, blanks,
// control characters).

bool allowedMethod(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "DELETE";
}

bool allowedPath(std::string_view path) {
    if (!path.starts_with('/') || path.starts_with("//"))
        return false;
    for (const unsigned char c : path)
        if (c <= 0x20 || c == 0x7F || c == '\\')
            return false;
    return true;
}

// Scheme, host and port of an http(s) address (default ports filled in), or nothing.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;
    bool operator==(const Origin &) const = default;
};

std::optional<Origin> originOf(std::string_view url) {
    const auto sep = url.find("://");
    if (sep == std::string_view::npos)
        return std::nullopt;
    Origin origin{.scheme = text::asciiLower(url.substr(0, sep))};
    if (origin.scheme != "http" && origin.scheme != "https")
        return std::nullopt;
    std::string_view authority = url.substr(sep + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return std::nullopt;
        if (!after.empty())
            port = after.substr(1);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return std::nullopt;
    for (const char c : port)
        if (c < '0' || c > '9')
            return std::nullopt;
    while (port.size() > 1 && port.front() == '0')
        port.remove_prefix(1);
    origin.host = text::asciiLower(host);
    origin.port = port.empty() ? (origin.scheme == "https" ? "443" : "80") : std::string(port);
    return origin;
}

// --- replay ---------------------------------------------------------------------------------------

struct QueuedRow {
    std::int64_t id = 0;
    std::string method;
    std::string path;
    std::string sealedBody;
};

std::vector<QueuedRow> readRegistrations(Database &db) {
    std::vector<QueuedRow> rows;
    auto statement = db.prepare("SELECT id, payload_json FROM offline_registrations ORDER BY id ASC");
    if (!statement)
        return rows;
    while (true) {
        const auto more = statement->step();
        if (!more || !*more)
            break;
        rows.push_back({.id = statement->int64(0), .sealedBody = statement->text(1)});
    }
    return rows;
}

std::vector<QueuedRow> readActions(Database &db) {
    std::vector<QueuedRow> rows;
    auto statement =
        db.prepare("SELECT id, method, url, payload_json FROM local_offline_actions ORDER BY id ASC");
    if (!statement)
        return rows;
    while (true) {
        const auto more = statement->step();
        if (!more || !*more)
            break;
        rows.push_back({statement->int64(0), statement->text(1), statement->text(2), statement->text(3)});
    }
    return rows;
}

void deleteRow(Database &db, const char *table, std::int64_t id) {
    // The table name is one of this file's two fixed names, never outside input.
    if (auto removed = db.run(std::string("DELETE FROM ") + table + " WHERE id = ?", id); !removed)
        say("[SyncOfflineData] could not remove {} row {}: {}", table, id, removed.error().message);
}

void replayRegistration(App &app, Database &db, const QueuedRow &row) {
    http::Request request{.method = "POST",
                          .url = app.state().apiBase + "/api/auth/register",
                          .headers = {{"Content-Type", "application/json"}},
                          .body = securecrypto::Decrypt(row.sealedBody),
                          .timeout = kReplayRequestTimeout};
    const auto reply = http::send(request);
    if (!reply)
        return;
    if (reply->status == 201)
        return deleteRow(db, "offline_registrations", row.id);
    if (reply->status == 400) {
        // The account exists already: the sign-up has reached the server after all.
        const Json body = reply->json();
        const auto error = body.is_object() ? body.find("error") : body.end();
        if (error != body.end() && error->is_string()) {
            const std::string text = error->get<std::string>();
            if (text.find("already") != std::string::npos || text.find("존재") != std::string::npos)
                deleteRow(db, "offline_registrations", row.id);
        }
    }
}

void replayAction(App &app, Database &db, const QueuedRow &row) {
    // Read for every row, so a login during a replay counts for the rows after it.
    const AppState state = app.state();
    const std::string url = state.apiBase + row.path;
    say("[SyncOfflineData] Attempting sync for Action ID {}: {} {}", row.id, row.method, url);

    if (!allowedMethod(row.method) || !allowedPath(row.path)) {
        // Such a row can never be sent safely; keeping it would hold back every roster refresh for good.
        say("[SyncOfflineData] Action ID {} deleted from queue (Invalid request)", row.id);
        return deleteRow(db, "local_offline_actions", row.id);
    }
    const auto base = originOf(state.apiBase);
    const auto target = originOf(url);
    if (!base || !target || *base != *target) {
        say("[SyncOfflineData] Action ID {} retained in queue (server address not usable)", row.id);
        return;
    }

    http::Request request{
        .method = row.method,
        .url = url,
        .headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + state.authToken}},
        .body = securecrypto::Decrypt(row.sealedBody),
        .timeout = kReplayRequestTimeout};
    const auto reply = http::send(request);
    if (!reply) {
        say("[SyncOfflineData] Action ID {} HTTP Request Failed: {}", row.id, reply.error().message);
        return;
    }
    say("[SyncOfflineData] Action ID {} hit Server, Status: {}", row.id, reply->status);
    const long status = reply->status;
    if (status >= 200 && status <= 299) {
        deleteRow(db, "local_offline_actions", row.id);
        say("[SyncOfflineData] Action ID {} deleted from queue (Success)", row.id);
    } else if (status == 401 || status == 403) {
        // Waits for a new login token; every later replay tries again.
        say("[SyncOfflineData] Action ID {} retained in queue (Auth Error): {}", row.id, reply->body);
    } else if (status >= 400 && status <= 499) {
        // The server will never accept it.
        deleteRow(db, "local_offline_actions", row.id);
        say("[SyncOfflineData] Action ID {} deleted from queue (Client Error): {}", row.id, reply->body);
    }
    // 5xx and anything else: kept without a word; the server is having trouble.
}

// --- the loop and its wake-up -----------------------------------------------------------------------

struct ReplayWake {
    std::mutex mu;
    std::condition_variable_any cv;
    bool nudged = false;
};

std::mutex wakesMu;
std::map<const App *, std::shared_ptr<ReplayWake>> wakes; // the running loop of each App, guarded by wakesMu

void nudgeReplayLoop(App &app) {
    std::shared_ptr<ReplayWake> wake;
    {
        std::lock_guard lock(wakesMu);
        const auto it = wakes.find(&app);
        if (it != wakes.end())
            wake = it->second;
    }
    if (!wake)
        return;
    {
        std::lock_guard lock(wake->mu);
        wake->nudged = true;
    }
    wake->cv.notify_one();
}

void replayWhenServerAnswers(App &app) {
    if (GetAppMode(app) == "personal")
        return;
    if (app.state().apiBase.empty() || !CheckConnection(app))
        return;
    SyncOfflineData(app);
}

} // namespace

Status QueueOfflineRegistration(App &app, const RegisterRequest &request) {
    Database *db = app.store();
    if (db == nullptr)
        return fail("로컬 DB가 초기화되지 않았습니다");
    const std::string sealed = MV_TRY(securecrypto::Encrypt(Json(request).dump()));
    MV_TRY_STATUS(db->run("INSERT INTO offline_registrations (payload_json) VALUES (?)", sealed));
    return {};
}

Status QueueOfflineAction(App &app, std::string_view method, std::string_view path,
                          std::string_view jsonBody) {
    if (!allowedMethod(method))
        return fail("허용되지 않는 요청 방식입니다 (POST, PUT, DELETE만 가능합니다)");
    if (!allowedPath(path))
        return fail("허용되지 않는 요청 경로입니다");
    if (GetAppMode(app) == "personal")
        return {};
    Database *db = app.store();
    if (db == nullptr)
        return fail("local DB not initialized");
    const std::string sealed = MV_TRY(securecrypto::Encrypt(jsonBody));
    MV_TRY_STATUS(db->run("INSERT INTO local_offline_actions (method, url, payload_json) VALUES (?, ?, ?)",
                          method, path, sealed));
    nudgeReplayLoop(app);
    return {};
}

void SyncOfflineData(App &app) {
    const std::shared_ptr<Database> db = app.secureDB;
    if (!db || app.state().apiBase.empty())
        return;
    std::unique_lock lock(replayMu, std::try_to_lock);
    if (!lock.owns_lock()) {
        say("[SyncOfflineData] Sync already in progress, skipping...");
        return;
    }
    for (const QueuedRow &row : readRegistrations(*db))
        replayRegistration(app, *db, row);
    for (const QueuedRow &row : readActions(*db))
        replayAction(app, *db, row);
}

std::int64_t GetQueueLength(App &app) {
    Database *db = app.store();
    if (db == nullptr)
        return 0;
    const auto count = db->scalar<std::int64_t>(
        std::string("SELECT COUNT(*) FROM local_offline_actions WHERE ") + kRosterCalls);
    return count && *count ? **count : 0;
}

Status ClearUserQueue(App &app) {
    Database *db = app.store();
    if (db == nullptr)
        return {};
    MV_TRY_STATUS(db->run(std::string("DELETE FROM local_offline_actions WHERE ") + kRosterCalls));
    return {};
}

void runOfflineReplayLoop(App &app) { runOfflineReplayLoop(app, kReplayInterval, std::stop_token{}); }

void runOfflineReplayLoop(App &app, std::chrono::milliseconds interval, std::stop_token stop) {
    const auto wake = std::make_shared<ReplayWake>();
    {
        std::lock_guard lock(wakesMu);
        wakes[&app] = wake;
    }
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(wake->mu);
            wake->cv.wait_for(lock, stop, interval, [&wake] { return wake->nudged; });
            wake->nudged = false;
        }
        if (stop.stop_requested())
            break;
        replayWhenServerAnswers(app);
    }
    std::lock_guard lock(wakesMu);
    if (const auto it = wakes.find(&app); it != wakes.end() && it->second == wake)
        wakes.erase(it);
}

void registerOfflineQueueOps(OpRegistry &ops, App &app) {
    ops.add("QueueOfflineAction", [&app](std::string method, std::string path, std::string body) {
        return QueueOfflineAction(app, method, path, body);
    });
    ops.add("SyncOfflineData", [&app] { SyncOfflineData(app); });
    ops.add("GetQueueLength", [&app] { return GetQueueLength(app); });
    ops.add("ClearUserQueue", [&app] { return ClearUserQueue(app); });
}

} // namespace mv
