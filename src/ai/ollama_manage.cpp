/*
 * Drives the local Ollama server and its models through two channels: external programs (the found
 * executable and winget) and requests to the server's model API. Most operations first locate the
 * executable, then run or spawn a process, and report through a status struct in which an error
 * text can accompany a true `installed`. The model functions share a list cached in the app
 * settings as two entries, the list and the month it was taken in. Listing fills both, while
 * deleting and downloading reset the month alone, so the old list can still stand in when the
 * server cannot be asked. The calls block while they wait for a process or a reply.
 */
#include "ai/ollama_manage.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "platform/process.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/time_text.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

constexpr const char* kNotInstalled = "Ollama가 설치되어 있지 않습니다";
// Bounds one request, not a whole operation: StartOllama makes such a request in each round of its
// wait.
constexpr auto kTagsTimeout = 3s;
constexpr auto kStopCheckTimeout = 2s;
constexpr auto kDeleteTimeout = 10s;
constexpr auto kUpgradeInterval = 24h;
// The end of a failed download's output holds the reason; its progress lines before that can run to
// megabytes and are of no use in a message.
constexpr std::size_t kPullOutputTail = 16 * 1024;

// The agreement flags and --silent keep winget from stopping at a question, since the caller waits
// for the process to end.
const std::vector<std::string> kInstallCommand{"winget", "install", "--id", "Ollama.Ollama",
                                               "--accept-source-agreements", "--accept-package-agreements",
                                               "--silent"};
const std::vector<std::string> kUpgradeCommand{"winget", "upgrade", "--id", "Ollama.Ollama",
                                               "--accept-source-agreements", "--accept-package-agreements",
                                               "--silent"};

// Needs both a reply and a success status. StopOllama deliberately uses a weaker test, where a
// reply with any status counts.
bool tagsAnswer(std::chrono::milliseconds timeout) {
    const auto reply = ollama::listModels({.timeout = timeout});
    return reply && reply->ok();
}

// The error_code overload turns an unreadable or missing path into a plain "no" instead of an
// exception, so the search can go on to the next candidate. A directory of the same name is
// rejected too.
std::optional<fs::path> existingFile(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return p;
    return std::nullopt;
}

// Unset and empty variables both come back empty, so callers need a single test. The null check
// matters because a std::string cannot be built from a null pointer.
std::string envValue(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// --- time ---------------------------------------------------------------------------------------

std::tm localTime(SystemClock::time_point t) {
    const std::time_t seconds = SystemClock::to_time_t(t);
    std::tm tm{};
    // Writes into the caller's own struct, unlike std::localtime, whose shared buffer another
    // thread could overwrite.
    localtime_r(&seconds, &tm);
    return tm;
}

std::string monthKey(SystemClock::time_point t) {
    const std::tm tm = localTime(t);
    char buffer[32];
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 give "2025-03". The month follows
    // local time and therefore changes at local midnight.
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d", tm.tm_year + 1900, tm.tm_mon + 1);
    return buffer;
}

// Reads the text left to right with one cursor, `i`, that the two helpers move only when they
// succeed. Any mismatch yields nullopt, which maybeAutoUpdateOllama treats like having no recorded
// time.
std::optional<SystemClock::time_point> parseRfc3339(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&](std::size_t n) -> std::optional<int> {
        // Takes exactly `n` digits: "5" or "5-" does not pass where two are wanted.
        if (i + n > text.size()) return std::nullopt;
        int v = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const char c = text[i + k];
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + (c - '0');
        }
        i += n;
        return v;
    };
    auto expect = [&](std::string_view any) {
        if (i >= text.size() || any.find(text[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    const auto year = digits(4);
    if (!year || !expect("-")) return std::nullopt;
    const auto month = digits(2);
    if (!month || !expect("-")) return std::nullopt;
    const auto day = digits(2);
    if (!day || !expect("Tt")) return std::nullopt;
    const auto hour = digits(2);
    if (!hour || !expect(":")) return std::nullopt;
    const auto minute = digits(2);
    if (!minute || !expect(":")) return std::nullopt;
    const auto second = digits(2);
    if (!second) return std::nullopt;
    // Fractional seconds must have at least one digit after the dot, but their value is dropped;
    // the result has whole seconds.
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == start) return std::nullopt;
    }
    long offsetSeconds = 0;
    // The empty branch is intended: expect() has already consumed the letter, and the offset stays
    // 0 for UTC.
    if (expect("Zz")) {
    } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        const int sign = text[i] == '-' ? -1 : 1;
        ++i;
        const auto oh = digits(2);
        if (!oh || !expect(":")) return std::nullopt;
        const auto om = digits(2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        offsetSeconds = sign * (*oh * 3600L + *om * 60L);
    } else {
        return std::nullopt;
    }
    // Anything left after the offset makes the whole text invalid.
    if (i != text.size()) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // year_month_day accepts impossible dates such as 30 February until ok() is asked. Second 60
    // is let through for leap seconds and rolls over into the next minute.
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
    // The written time is UTC plus the offset, so the offset is subtracted: 09:30:00+09:00 has
    // 32400 offset seconds and becomes 00:30:00 UTC.
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second) - std::chrono::seconds(offsetSeconds);
}

std::optional<std::vector<LocalModelInfo>> cachedModels(App& app) {
    const auto parsed = readJsonOrDiscarded(getAppSetting(app, kOllamaTagsCacheValueKey));
    // An empty array passes and gives an engaged but empty vector, which is why
    // GetLocalModelsDetail tests for both. Elements that do not convert throw in get() and count
    // as no cache.
    if (!parsed.is_array()) return std::nullopt;
    try {
        return parsed.get<std::vector<LocalModelInfo>>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Leaves the stored list alone so that it remains available as a fallback. A failed write is only
// logged and does not change the outcome of the caller's delete or download.
void forgetCachedMonth(App& app) {
    if (auto cleared = setAppSetting(app, kOllamaTagsCacheMonthKey, ""); !cleared)
        logLine("[Ollama] model list cache not cleared: {}", cleared.error().message);
}

}  // namespace

void to_json(nlohmann::json& j, const OllamaStatus& s) {
    j = nlohmann::json{{"installed", s.installed}, {"running", s.running}};
    if (!s.path.empty()) j["path"] = s.path;
    if (!s.error.empty()) j["error"] = s.error;
}

void to_json(nlohmann::json& j, const PullModelResult& r) {
    j = nlohmann::json{{"success", r.success}, {"model", r.model}};
    if (!r.error.empty()) j["error"] = r.error;
}

bool isValidModelName(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    for (const char c : name) {
        // Compares single bytes, so any non-ASCII character fails because its UTF-8 bytes lie
        // outside these ranges. "llama3:8b" passes; a name with a space does not.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == ':' || c == '/' || c == '+' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Result<fs::path> findOllamaPath() {
    if (auto onPath = platform::findExecutable("ollama")) return *onPath;
    std::vector<fs::path> candidates;
    // A candidate is added only when its base variable has a value; joined to an empty base, the
    // path would be relative to the current directory.
    if (const auto local = envValue("LOCALAPPDATA"); !local.empty()) {
        candidates.push_back(fs::path(local) / "Programs" / "Ollama" / "ollama");
        candidates.push_back(fs::path(local) / "Ollama" / "ollama");
    }
    if (const auto home = envValue("HOME"); !home.empty()) candidates.push_back(fs::path(home) / ".local" / "bin" / "ollama");
    if (const auto programs = envValue("ProgramFiles"); !programs.empty())
        candidates.push_back(fs::path(programs) / "Ollama" / "ollama");
    for (const auto& candidate : candidates) {
        if (auto found = existingFile(candidate)) return *found;
    }
    return fail("ollama not found");
}

OllamaStatus CheckOllama() {
    OllamaStatus status;
    if (auto path = findOllamaPath()) {
        status.installed = true;
        status.path = path->string();
    } else {
        status.error = path.error().message;
    }
    // A server started by someone else (or installed elsewhere) still counts as running.
    status.running = tagsAnswer(kTagsTimeout);
    return status;
}

OllamaStatus InstallOllama() {
    // Being installed already is reported through `error` although `installed` is true, so callers
    // cannot read a filled `error` as "not installed".
    if (auto path = findOllamaPath()) return {.installed = true, .path = path->string(), .error = "이미 설치되어 있습니다"};
    const auto run = platform::runProcess(kInstallCommand);
    // Two different failures: here winget could not be run at all, below it ran and exited with a
    // failure, so its output is added to the message.
    if (!run) return {.error = "설치 실패: " + run.error().message + "\n"};
    if (!run->ok()) return {.error = "설치 실패: " + run->failure() + "\n" + run->output};
    // The package manager puts the program on the PATH of new sessions, which this process may not see.
    if (auto path = findOllamaPath()) return {.installed = true, .path = path->string()};
    return {.error = "설치 완료. 앱을 재시작해주세요."};
}

OllamaStatus StartOllama() { return StartOllama(ServerWait{}); }

OllamaStatus StartOllama(const ServerWait& wait) {
    // Asking first avoids spawning a second server beside one that already answers. No lookup has
    // happened yet, so `path` stays empty in this result.
    if (tagsAnswer(kTagsTimeout)) return {.installed = true, .running = true};
    const auto path = findOllamaPath();
    if (!path) return {.error = kNotInstalled};
    // The environment settings reach only a server spawned here; one that was already running
    // keeps its own.
    const auto started = platform::spawnDetached(
        {path->string(), "serve"}, {{"OLLAMA_NUM_PARALLEL", "2"}, {"OLLAMA_MAX_LOADED_MODELS", "2"}});
    if (!started) return {.installed = true, .path = path->string(), .error = "Ollama 시작 실패: " + started.error().message};
    logLine("[Ollama] server started: {}", path->string());
    // Sleeps before each check, as a new server needs time to listen. With the defaults, checks
    // that fail at once add up to about 15 s (30 × 500 ms); checks that each use their full 3 s
    // take about 105 s. With zero tries the result is the "not responding" error.
    for (int attempt = 0; attempt < wait.tries; ++attempt) {
        std::this_thread::sleep_for(wait.interval);
        if (tagsAnswer(kTagsTimeout)) return {.installed = true, .running = true, .path = path->string()};
    }
    return {.installed = true, .path = path->string(), .error = "Ollama가 시작되었지만 응답하지 않습니다"};
}

OllamaStatus StopOllama() {
    // A process that cannot be ended is logged and the loop goes on. It may have gone already as
    // the child of an earlier one, so the verdict comes from the request below and not from these
    // results.
    for (const auto& process : platform::listProcesses("ollama")) {
        if (auto ended = platform::killProcessTree(process.pid); !ended)
            logLine("[Ollama] could not end process {}: {}", process.pid, ended.error().message);
    }
    std::this_thread::sleep_for(500ms);
    // Any answer at all means something still serves there.
    if (!ollama::listModels({.timeout = kStopCheckTimeout})) return {.installed = true};
    return {.installed = true, .running = true, .error = "Ollama 중지에 실패했습니다"};
}

OllamaStatus UpdateOllama() {
    const auto path = findOllamaPath();
    if (!path) return {.error = kNotInstalled};
    const auto run = platform::runProcess(kUpgradeCommand);
    if (!run)
        return {.installed = true, .path = path->string(), .error = "winget 미탑재로 자동 업데이트를 건너뜁니다: " + run.error().message};
    // The package manager also exits non-zero when there is nothing to upgrade: not a failure here.
    return {.installed = true, .path = path->string()};
}

void maybeAutoUpdateOllama(App& app) { maybeAutoUpdateOllama(app, SystemClock::now()); }

void maybeAutoUpdateOllama(App& app, SystemClock::time_point now) {
    // Returns before the stored time is read or written, so a later install is not held back by a
    // check made without the program.
    if (!findOllamaPath()) return;
    // A stored time in the future (a clock set back since) does not lie "less than 24 hours back", so it
    // cannot hold the upgrade off for good.
    if (const auto last = parseRfc3339(getAppSetting(app, kOllamaLastUpdateCheckKey))) {
        // An age of 23 h 59 min returns here, while exactly 24 h goes on to the upgrade.
        const auto age = now - *last;
        if (age >= SystemClock::duration::zero() && age < kUpgradeInterval) return;
    }
    // The time is recorded afterwards whether or not this succeeds, so a machine without winget
    // tries about once a day instead of at every start.
    const auto run = platform::runProcess(kUpgradeCommand);
    if (!run) logLine("[Ollama] automatic upgrade skipped: {}", run.error().message);
    else logLine("[Ollama] automatic upgrade ran ({})", run->ok() ? "ok" : run->failure());
    (void)setAppSetting(app, kOllamaLastUpdateCheckKey, formatRfc3339Local(now));
}

std::vector<LocalModelInfo> GetLocalModelsDetail(App& app) { return GetLocalModelsDetail(app, SystemClock::now()); }

std::vector<LocalModelInfo> GetLocalModelsDetail(App& app, SystemClock::time_point now) {
    const std::string month = monthKey(now);
    // Read before the month is compared, because a list from an older month is still needed as the
    // fallback below.
    auto cached = cachedModels(app);
    if (getAppSetting(app, kOllamaTagsCacheMonthKey) == month && cached && !cached->empty()) return *cached;

    const auto reply = ollama::listModels({.timeout = kTagsTimeout});
    // A server that cannot be asked, or answers with a failure or something unreadable, does not mean
    // the models are gone: the last known list stands in.
    if (!reply || !reply->ok()) return cached.value_or(std::vector<LocalModelInfo>{});
    auto models = ollama::decodeModels(reply->json);
    if (!models) return cached.value_or(std::vector<LocalModelInfo>{});
    // An empty list is returned but not stored, so the next call asks the server again and the
    // last non-empty list is kept.
    if (!models->empty()) {
        // The value before its month, so a reader never takes an old list for this month's.
        (void)setAppSetting(app, kOllamaTagsCacheValueKey, nlohmann::json(*models).dump());
        (void)setAppSetting(app, kOllamaTagsCacheMonthKey, month);
    }
    return *models;
}

std::vector<std::string> GetLocalModels(App& app) {
    std::vector<std::string> names;
    for (const auto& model : GetLocalModelsDetail(app)) names.push_back(model.name);
    return names;
}

bool DeleteLocalModel(App& app, std::string_view name) {
    const auto reply = ollama::deleteModel(name, {.timeout = kDeleteTimeout});
    if (!reply) return false;
    // Any reply resets the month, even one with a failure status, so the next listing does not
    // rely on a list that may have changed. Without a reply the cache stays as it was.
    forgetCachedMonth(app);
    return reply->status == 200 || reply->status == 404;
}

PullModelResult PullModel(App& app, std::string_view name) {
    PullModelResult result{.model = std::string(name)};
    // Checked before the name is handed to the program, where a leading "-" would be read as an
    // option.
    if (!isValidModelName(name)) {
        result.error = "모델 이름이 올바르지 않습니다";
        return result;
    }
    const auto path = findOllamaPath();
    if (!path) {
        result.error = kNotInstalled;
        return result;
    }
    logLine("[Ollama] downloading model {}", name);
    // One argument of its own, never a command line: the name cannot turn into anything else.
    const auto run = platform::runProcess({path->string(), "pull", std::string(name)}, {.outputTail = kPullOutputTail});
    if (!run) {
        result.error = "모델 다운로드 실패: " + run.error().message + "\n";
        return result;
    }
    if (!run->ok()) {
        result.error = "모델 다운로드 실패: " + run->failure() + "\n" + run->output;
        return result;
    }
    // Reached only after a successful download; a failed one leaves the cached month in place.
    forgetCachedMonth(app);
    result.success = true;
    return result;
}

}  // namespace mv
