/*
 * Looks for a newer program version and hands its download to a thread. A check fetches the JSON
 * manifest through requestFromUpdateHost, which tests the address of every hop before contacting
 * it, and compares the version with kAppVersion. The delayed check reports to the log, while the
 * manual one also emits "update:*" events. The detached threads hold a reference to App, so App
 * must outlive them. OpenExternalURL stands apart and applies its own address rule.
 */
#include "accounts/updater.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/services/endpoints.hpp"
#include "core/startup/app.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "util/http.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Error bodies end up in log lines and events; a page of HTML from a proxy is cut short.
std::string shortBody(std::string body) {
    constexpr std::size_t kLimit = 512;
    if (body.size() > kLimit) body.resize(kLimit);
    return body;
}

// The manifest's members are all texts; one of another type makes the document unreadable.
Result<UpdateManifest> decodeManifest(const Json& j) {
    if (!j.is_object()) return fail("update manifest: the answer is not a JSON object");
    UpdateManifest m;
    // Maps each JSON member to the field it fills; the pointers lead into m, so the loop must
    // finish before m is returned.
    const std::pair<const char*, std::string*> members[] = {
        {"app", &m.app},         {"version", &m.version},           {"published_at", &m.published_at},
        {"installer_url", &m.installer_url}, {"checksum_url", &m.checksum_url}, {"notes", &m.notes}};
    for (const auto& [key, target] : members) {
        const auto it = j.find(key);
        // A missing or null member leaves its field empty, which is no error here;
        // CheckForUpdateWithDelay later turns away an empty version or address.
        if (it == j.end() || it->is_null()) continue;
        if (!it->is_string()) return fail(std::string("update manifest: ") + key + " is not text");
        *target = it->get<std::string>();
    }
    return m;
}

std::string manifestUrl(App& app) { return ResolvedUpdateURL(app) + kUpdateManifestPath; }

// Without a ctx there is nobody to tell, so the event is dropped.
void emitEvent(App& app, std::string_view event, const Json& payload) {
    if (app.ctx != nullptr) app.ctx->emit(event, payload);
}

}  // namespace

Semver parseSemver(std::string_view v) {
    if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
    long parts[3] = {0, 0, 0};
    for (long& part : parts) {
        const auto dot = v.find('.');
        const std::string_view piece = v.substr(0, dot);
        long value = 0;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // from_chars stops at the first character that is no digit, so a part counts only if
        // parsing reached its end: "23-beta" stops after 23 and gives 0. A number too large for
        // long gives 0 as well.
        part = error == std::errc() && end == piece.data() + piece.size() && !piece.empty() ? value : 0;
        // "v1.4" leaves the loop here in the second round, so the patch keeps its initial 0.
        if (dot == std::string_view::npos) break;
        v.remove_prefix(dot + 1);
    }
    return {parts[0], parts[1], parts[2]};
}

// The parts compare as numbers, so 1.10.0 is newer than 1.9.9, which a comparison as text would
// deny. Equal versions are not newer.
bool semverIsNewer(std::string_view a, std::string_view b) { return parseSemver(a) > parseSemver(b); }

// An empty text passes, since there is no character to refuse; emptiness has to be tested
// separately.
bool isValidUpdateVersion(std::string_view version) {
    for (const char c : version) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

Status checkUpdateAddress(std::string_view url) {
    // Scheme and host are compared in lower case; the caller's address itself stays unchanged.
    const std::string lower = text::asciiLower(url);
    if (lower.starts_with("https://") && lower.size() > 8) return {};
    if (lower.starts_with("http://")) {
        const char* allow = std::getenv("MAROVINTA_ALLOW_LOOPBACK_HTTP");
        std::string_view authority = std::string_view(lower).substr(7);
        authority = authority.substr(0, authority.find_first_of("/?#"));
        std::string_view host = authority;
        // An IPv6 address has colons of its own, so it is cut after its closing bracket instead of
        // at the first colon. If the bracket is missing, npos + 1 wraps to 0 and the empty host
        // matches nothing below.
        if (host.starts_with("[")) {
            host = host.substr(0, host.find(']') + 1);
        } else {
            host = host.substr(0, host.find(':'));
        }
        const bool loopback = authority.find('@') == std::string_view::npos &&
                              (host == "127.0.0.1" || host == "localhost" || host == "[::1]");
        if (loopback && allow != nullptr && std::string_view(allow) == "1") return {};
    }
    return fail("업데이트 주소가 https가 아닙니다");
}

Result<http::Response> requestFromUpdateHost(
    http::Request request, const std::function<Result<http::Response>(const http::Request&)>& perform) {
    // The client must not follow redirects by itself, or their targets would be contacted without
    // passing checkUpdateAddress.
    request.followRedirects = false;
    for (int hop = 0;; ++hop) {
        MV_TRY_STATUS(checkUpdateAddress(request.url));
        http::Response response = MV_TRY(perform(request));
        // A 3xx status without a target cannot be followed and is returned to the caller as the
        // final answer.
        const bool redirect = response.status >= 300 && response.status < 400 && !response.redirectUrl.empty();
        if (!redirect) return response;
        // hop counts the redirects already followed. With a maximum of 5, up to six requests go
        // out, and a redirect in the sixth answer is an error.
        if (hop == kMaxUpdateRedirects) return fail("업데이트 주소의 전달(redirect)이 너무 많습니다");
        // Only the address changes between hops; headers, timeout and size limit are carried
        // along. A relative target would fail the check, which demands a scheme.
        request.url = std::move(response.redirectUrl);
    }
}

Result<UpdateManifest> fetchUpdateManifest(const std::string& url, const std::string& userAgent) {
    http::Request request;
    request.url = url;
    request.headers.emplace_back("User-Agent", userAgent);
    request.timeout = 15s;
    request.maxBodyBytes = 1 << 20;
    const http::Response response = MV_TRY(requestFromUpdateHost(std::move(request), http::send));
    if (response.status == 200) {
        const Json body = readJsonOrDiscarded(response.body);
        if (body.is_discarded()) return fail("update manifest: the answer is not JSON");
        UpdateManifest manifest = MV_TRY(decodeManifest(body));
        if (!isValidUpdateVersion(manifest.version)) return fail("업데이트 매니페스트 형식이 올바르지 않습니다.");
        return manifest;
    }
    const std::string body = shortBody(response.body);
    // CheckForUpdateWithDelay searches the message for "HTTP 503" and "HTTP 404", so these texts
    // must change together with it.
    if (response.status == 503) return fail("HTTP 503: " + body);
    if (response.status == 404) return fail("HTTP 404: " + body);
    return fail("manifest download failed (HTTP " + std::to_string(response.status) + "): " + body);
}

// Blocks the caller for the delay and the manifest request; only the download gets its own thread.
void CheckForUpdateWithDelay(App& app, bool background, const UpdateTimings& timings) {
    std::this_thread::sleep_for(timings.checkDelay);
    auto manifest = fetchUpdateManifest(manifestUrl(app), kServiceUserAgent);
    if (!manifest) {
        const std::string& error = manifest.error().message;
        // The message also carries the start of the body, so an answer with another status that
        // names "NoSuchKey" is treated like a 404: nothing has been published yet.
        if (error.find("HTTP 503") != std::string::npos)
            logLine("[Updater] 업데이트 서버가 비활성화되어 있습니다 (503). 업데이트 확인을 건너뜁니다.");
        else if (error.find("NoSuchKey") != std::string::npos || error.find("HTTP 404") != std::string::npos)
            logLine("[Updater] 아직 게시된 업데이트가 없습니다 (404). 업데이트 확인을 건너뜁니다.");
        else
            logLine("[Updater] 업데이트 매니페스트 조회 실패: {}", error);
        return;
    }
    if (manifest->version.empty() || manifest->installer_url.empty() || manifest->checksum_url.empty()) {
        logLine("[Updater] 업데이트 매니페스트 형식이 올바르지 않습니다.");
        return;
    }
    if (!semverIsNewer(manifest->version, kAppVersion)) {
        logLine("[Updater] 최신 버전 사용 중: {}", kAppVersion);
        return;
    }
    logLine("[Updater] 새 버전 발견: {} (현재: {})", manifest->version, kAppVersion);
    // The manifest is moved into the thread's closure because the local one is gone when this
    // function returns.
    std::thread([&app, m = std::move(*manifest), background, timings] {
        performUpdateDownload(app, m.installer_url, m.checksum_url, m.version, background, timings);
    }).detach();
}

void CheckForUpdate(App& app, const UpdateTimings& timings) { CheckForUpdateWithDelay(app, false, timings); }

// Both threads copy the timings, since a defaulted argument ends with the call. The loop sleeps
// first, so with the defaults the first background check reads the manifest about 3 hours and 8
// seconds after the start.
void StartPeriodicUpdateCheck(App& app, const UpdateTimings& timings) {
    std::thread([&app, timings] { CheckForUpdateWithDelay(app, false, timings); }).detach();
    std::thread([&app, timings] {
        for (;;) {
            std::this_thread::sleep_for(timings.periodicInterval);
            logLine("[Updater] 백그라운드 주기적 업데이트 체크 가동...");
            CheckForUpdateWithDelay(app, true, timings);
        }
    }).detach();
}

// Fetches at once on the caller's thread, without checkDelay. When a newer version is found no
// event is sent here; performUpdateDownloadManual continues on its own thread.
void CheckForUpdateManual(App& app) {
    logLine("[Updater] 사용자에 의한 수동 업데이트 확인 시작...");
    emitEvent(app, "update:checking", nullptr);
    auto manifest = fetchUpdateManifest(manifestUrl(app), kServiceUserAgent);
    if (!manifest) {
        logLine("[Updater] 수동 업데이트 조회 실패: {}", manifest.error().message);
        emitEvent(app, "update:error", Json{{"error", "조회 실패: " + manifest.error().message}});
        return;
    }
    if (!semverIsNewer(manifest->version, kAppVersion)) {
        logLine("[Updater] 최신 버전 사용 중 (수동): {}", kAppVersion);
        emitEvent(app, "update:latest", Json{{"version", kAppVersion}});
        return;
    }
    logLine("[Updater] 새 버전 발견 (수동): {}", manifest->version);
    std::thread([&app, m = std::move(*manifest)] {
        performUpdateDownloadManual(app, m.installer_url, m.checksum_url, m.version);
    }).detach();
}

Status OpenExternalURL(App& app, std::string_view url) {
    const std::string_view trimmed = text::trimSpace(url);
    // The lower-case copy serves the scheme test; the address is opened in its original letter
    // case, because paths can depend on it.
    const std::string lower = text::asciiLower(trimmed);
    const bool web = (lower.starts_with("https://") && lower.size() > 8) ||
                     (lower.starts_with("http://") && lower.size() > 7);
    // Control characters never belong in an address and could confuse the opener.
    const bool clean = std::ranges::none_of(trimmed, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (!web || !clean) return fail("웹 주소(http 또는 https)만 열 수 있습니다.");
    if (app.ctx != nullptr) return app.ctx->openWithDefault(trimmed);
    return platform::openWithDefaultHandler(std::string(trimmed));
}

}  // namespace mv
