/*
 * Chooses the base addresses of the hosted services and probes whether servers answer.
 * ResolveEndpoints is the hub: it returns the adopted set while that is fresh, otherwise tries the
 * metadata URL from the environment, then falls back to the stale set, the cached setting and the
 * built-in defaults. Fetched and cached documents take the same decode and normalise steps, so
 * both end with four filled addresses and a positive time to live. The adopted set and its
 * adoption time live in App under endpointsMu, which is released during requests and setting
 * access. FORCE_SYNC_URL is applied outside ResolveEndpoints, so it reaches neither the adopted
 * set nor the cache.
 */
#include "core/services/endpoints.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "core/startup/app.hpp"
#include "core/store/settings.hpp"
#include "core/services/system_status.hpp"
#include "rpc/op_registry.hpp"
#include "util/http.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The hosted services' origins. They are deployment settings: FORCE_SYNC_URL and the metadata document
// override them at run time.
constexpr const char* kDefaultSyncURL = "https://sync.marovinta.app";
constexpr const char* kDefaultAdminURL = "https://admin.marovinta.app";
constexpr const char* kDefaultStudentWebURL = "https://student.marovinta.app";

// Written here only after a fetched set has been adopted; the built-in defaults are not stored.
constexpr const char* kCacheSetting = "resolved_endpoints";

// An environment variable trimmed of white space; empty counts as unset.
std::string envSetting(const char* name) {
    // Null must be tested before a string is built from it, and the text is copied at once because
    // later environment changes may invalidate the pointer.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(text::trimSpace(value));
}

// White space goes first, since a blank after the last "/" would hide it from the loop:
// "host/base// " becomes "host/base". A value of only slashes becomes empty, which
// normalizeEndpoints then replaces by the default.
std::string trimEndpoint(std::string_view value) {
    value = text::trimSpace(value);
    while (!value.empty() && value.back() == '/') value.remove_suffix(1);
    return std::string(value);
}

// Reads a metadata document. Members of the wrong JSON type make the document unreadable, as a strict
// decoder would; absent members keep their zero values.
std::optional<EndpointMetadata> decodeMetadata(const Json& j) {
    // This also catches text that failed to parse, because a discarded JSON value is not an
    // object.
    if (!j.is_object()) return std::nullopt;
    EndpointMetadata m;
    // Returns false only for a present value of the wrong type; an absent or null member succeeds
    // and leaves `out` untouched. 900 passes, while 900.0 and "900" do not.
    const auto integer = [&j](const char* key, std::int64_t& out) {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null()) return true;
        if (!it->is_number_integer()) return false;
        out = it->get<std::int64_t>();
        return true;
    };
    // Takes the object as a parameter because it reads both the top level and the nested
    // "endpoints" object.
    const auto textOf = [](const Json& object, const char* key, std::string& out) {
        const auto it = object.find(key);
        if (it == object.end() || it->is_null()) return true;
        if (!it->is_string()) return false;
        out = it->get<std::string>();
        return true;
    };
    if (!integer("version", m.version) || !integer("ttl_seconds", m.ttl_seconds)) return std::nullopt;
    if (!textOf(j, "updated_at", m.updated_at)) return std::nullopt;
    if (const auto it = j.find("endpoints"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        if (!textOf(*it, "sync", m.endpoints.sync) || !textOf(*it, "admin", m.endpoints.admin) ||
            !textOf(*it, "update", m.endpoints.update) ||
            !textOf(*it, "student_web", m.endpoints.student_web))
            return std::nullopt;
    }
    if (const auto it = j.find("min_client"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        // Single entries are treated more leniently than the members above: one that is not a
        // string is skipped and the document stays readable.
        for (const auto& [key, value] : it->items())
            if (value.is_string()) m.min_client[key] = value.get<std::string>();
    }
    return m;
}

// A time to live of 0 or less would make the set stale as soon as it is adopted. A document
// without "ttl_seconds" decodes to 0 and so gets 900 here.
EndpointMetadata normalized(EndpointMetadata m) {
    m.endpoints = normalizeEndpoints(std::move(m.endpoints));
    if (m.ttl_seconds <= 0) m.ttl_seconds = kDefaultEndpointsTtlSeconds;
    return m;
}

// Gives nothing when the setting is empty or does not decode, which callers treat as having no
// cache. It reads the store, so call it without holding endpointsMu.
std::optional<EndpointMetadata> cachedMetadata(App& app) {
    const std::string cached = getAppSetting(app, kCacheSetting);
    if (cached.empty()) return std::nullopt;
    auto decoded = decodeMetadata(readJsonOrDiscarded(cached));
    if (!decoded) return std::nullopt;
    return normalized(std::move(*decoded));
}

// Adopts `m` as App's set; the caller holds endpointsMu.
void adoptLocked(App& app, const EndpointMetadata& m) {
    // The set is replaced as a whole and is const, so a pointer copied earlier still refers to a
    // complete, unchanged set.
    app.resolvedEndpoints = std::make_shared<const ResolvedEndpoints>(ResolvedEndpoints{m});
    // The time to live counts from adoption, whatever the source. A cached copy or the defaults
    // therefore also count as fresh for their full period, and no fetch is tried during it.
    app.endpointsFetched = std::chrono::system_clock::now();
}

// A HEAD request answered below 500 within 3 s.
bool answersBelow500(const std::string& url) {
    http::Request request;
    request.method = "HEAD";
    request.url = url;
    request.timeout = 3s;
    const auto response = http::send(request);
    // A transport failure or timeout counts as no answer. A 404 or 405 counts as an answer, since
    // it still shows that a server is there.
    return response && response->status < 500;
}

}  // namespace

void to_json(Json& j, const EndpointsSet& s) {
    j = Json{{"sync", s.sync}, {"admin", s.admin}, {"update", s.update}, {"student_web", s.student_web}};
}

// The keys must match those decodeMetadata reads, because this output is what goes into the cache
// and is decoded again from there.
void to_json(Json& j, const EndpointMetadata& m) {
    j = Json{{"version", m.version},
             {"updated_at", m.updated_at},
             {"endpoints", m.endpoints},
             {"ttl_seconds", m.ttl_seconds},
             {"min_client", m.min_client}};
}

EndpointsSet defaultEndpointsSet() {
    // The values follow the member order sync, admin, update, student_web; update has no address
    // of its own and shares the sync default.
    return EndpointsSet{kDefaultSyncURL, kDefaultAdminURL, kDefaultSyncURL, kDefaultStudentWebURL};
}

// The version stays 0, so a fetched document of version 0 or higher can replace the defaults.
EndpointMetadata defaultEndpointMetadata() {
    EndpointMetadata m;
    m.endpoints = defaultEndpointsSet();
    m.ttl_seconds = kDefaultEndpointsTtlSeconds;
    return m;
}

// Each entry falls back on its own: a document that names only "sync" keeps that address and takes
// the other three from the defaults.
EndpointsSet normalizeEndpoints(EndpointsSet set) {
    const EndpointsSet defaults = defaultEndpointsSet();
    const auto fill = [](std::string& entry, const std::string& fallback) {
        entry = trimEndpoint(entry);
        if (entry.empty()) entry = fallback;
    };
    fill(set.sync, defaults.sync);
    fill(set.admin, defaults.admin);
    fill(set.update, defaults.update);
    fill(set.student_web, defaults.student_web);
    return set;
}

Result<EndpointMetadata> fetchEndpointMetadata(const std::string& url) {
    http::Request request;
    request.url = url;
    request.headers.emplace_back("User-Agent", kServiceUserAgent);
    request.timeout = 4s;
    const http::Response response = MV_TRY(http::send(request));
    if (response.status != 200) return fail("endpoints metadata HTTP " + std::to_string(response.status));
    auto decoded = decodeMetadata(response.json());
    if (!decoded) return fail("endpoints metadata: the document is not valid JSON metadata");
    return normalized(std::move(*decoded));
}

EndpointMetadata ResolveEndpoints(App& app) {
    {
        std::lock_guard lock(app.endpointsMu);
        // With a time to live of 900, a set adopted 899 s ago is returned and one adopted 900 s
        // ago is not. The returned copy is made while the lock is held.
        if (app.resolvedEndpoints && std::chrono::system_clock::now() - app.endpointsFetched <
                                         std::chrono::seconds(app.resolvedEndpoints->metadata.ttl_seconds))
            return app.resolvedEndpoints->metadata;
    }

    // The fetch (up to 4 s) and the store reads run outside the lock, so callers that only need the
    // adopted set are never held up by the network; the decision to adopt is taken under the lock.
    if (const std::string url = envSetting("ENDPOINTS_METADATA_URL"); !url.empty()) {
        if (auto fetched = fetchEndpointMetadata(url)) {
            const auto cached = cachedMetadata(app);
            bool adopted = false;
            {
                std::lock_guard lock(app.endpointsMu);
                // The set in memory takes precedence over the cached one, and -1 lets a version 0
                // document in when neither exists. With version 7 known, a fetched 7 is adopted
                // and a 6 is refused. Accepting an equal version matters: it renews the adoption
                // time, without which an unchanged document would be fetched again on every call
                // once the set is stale.
                const std::int64_t known = app.resolvedEndpoints ? app.resolvedEndpoints->metadata.version
                                           : cached              ? cached->version
                                                                 : -1;
                if (fetched->version >= known) {
                    adoptLocked(app, *fetched);
                    adopted = true;
                }
            }
            if (adopted) {
                // A failed write is only logged; the set is already adopted and stays in force for
                // this run.
                if (auto stored = setAppSetting(app, kCacheSetting, Json(*fetched).dump()); !stored)
                    logLine("[Endpoints] caching the endpoint set failed: {}", stored.error().message);
                return *fetched;
            }
            logLine("[Endpoints] ignored endpoint metadata version {}: an equal or newer set is known",
                    fetched->version);
        } else {
            logLine("[Endpoints] endpoint metadata fetch failed: {}", fetched.error().message);
        }
    }

    {
        // A stale set keeps its adoption time, so the next call fetches again.
        std::lock_guard lock(app.endpointsMu);
        if (app.resolvedEndpoints) return app.resolvedEndpoints->metadata;
    }
    // The store is read with the lock released, so another caller may adopt a set meanwhile; hence
    // the second look at resolvedEndpoints below.
    const auto cached = cachedMetadata(app);
    std::lock_guard lock(app.endpointsMu);
    if (app.resolvedEndpoints) return app.resolvedEndpoints->metadata;  // another caller got there first
    const EndpointMetadata chosen = cached ? *cached : defaultEndpointMetadata();
    adoptLocked(app, chosen);
    return chosen;
}

std::string ResolvedSyncURL(App& app) {
    if (std::string forced = envSetting("FORCE_SYNC_URL"); !forced.empty()) return forced;
    return ResolveEndpoints(app).endpoints.sync;
}

// The update service follows the same override as sync; the admin and student web addresses ignore
// it.
std::string ResolvedUpdateURL(App& app) {
    if (std::string forced = envSetting("FORCE_SYNC_URL"); !forced.empty()) return forced;
    return ResolveEndpoints(app).endpoints.update;
}

std::string ResolvedAdminURL(App& app) { return ResolveEndpoints(app).endpoints.admin; }

std::string ResolvedStudentWebURL(App& app) { return ResolveEndpoints(app).endpoints.student_web; }

EndpointsSet GetResolvedEndpoints(App& app) {
    EndpointsSet set = ResolveEndpoints(app).endpoints;
    if (std::string forced = envSetting("FORCE_SYNC_URL"); !forced.empty()) {
        set.sync = forced;
        set.update = forced;
    }
    return set;
}

// Asks the server currently set in App, which need not be the resolved sync address. state() hands
// back a copy, so no App lock is held during the request.
bool isOnline(App& app) { return answersBelow500(app.state().apiBase + "/health"); }

// The two probes run one after the other, so a negative answer can take about 6 s. Without
// ADMIN_WEB_BASE_URL the second probe is skipped.
bool isCloudAIReachable(App& app) {
    if (isOnline(app)) return true;
    const std::string admin = envSetting("ADMIN_WEB_BASE_URL");
    return !admin.empty() && answersBelow500(admin + "/api/ai/proxy/chat");
}

// The useful effect is the adoption inside ResolveEndpoints: later callers find a fresh set and
// need not wait for the network.
void resolveEndpointsAtStartup(App& app) {
    const EndpointMetadata m = ResolveEndpoints(app);
    logLine("[Endpoints] resolved endpoint set version {} (sync {})", m.version, m.endpoints.sync);
}

// The handlers keep a reference to `app`, so it must outlive their use through `ops`.
void registerEndpointOps(OpRegistry& ops, App& app) {
    ops.add("GetResolvedEndpoints", [&app] { return GetResolvedEndpoints(app); });
    ops.add("GetSystemStatus", [&app] { return GetSystemStatus(app); });
}

}  // namespace mv
