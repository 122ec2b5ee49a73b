// The HTTP client every outside call goes through (school server, sync service, AI proxy, model server,
// NEIS school search): per-call time-outs, JSON bodies, bearer tokens, streaming, multipart uploads and
// downloads, over libcurl.
//
// Transport failures (no answer at all) come back as an Error whose text names the kind first —
// "timeout", "connection refused", "no such host", "cancelled" — so callers can match on it. An answer
// with any status is not a transport failure: it comes back as a Response. Error texts never carry the
// request's address, since queries and paths may hold keys or tokens.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/cancel.hpp"
#include "util/result.hpp"

namespace mv::http {

using namespace std::chrono_literals;

// The process-wide client's time-out for school-server file transfers, plug-in lists, profile
// completion and template sync.
inline constexpr std::chrono::milliseconds kSharedClientTimeout = 30min;

struct MultipartField {
    std::string name;
    std::string value;        // the bytes (a file's content, or a plain field's text)
    std::string filename;     // set for a file part
    std::string contentType;  // optional
    // When set, the part's content is pulled from here while the request is sent instead of `value`, so a
    // large file never sits in memory: `readSource(buffer, capacity)` gives the bytes it wrote (0 only at
    // the end), or nothing to end the request with "source read failed". It must give exactly
    // `sourceSize` bytes.
    std::function<std::optional<std::size_t>(char*, std::size_t)> readSource;
    std::uint64_t sourceSize = 0;
};

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string bearer;                   // adds "Authorization: Bearer <bearer>" when not empty
    std::vector<MultipartField> multipart;  // when not empty, sent as multipart/form-data (body unused)
    std::chrono::milliseconds timeout{0};   // whole request; 0 = none
    std::chrono::milliseconds connectTimeout{0};
    CancelHandle cancel;                  // optional: cancelling ends the transfer with "cancelled"
    std::size_t maxBodyBytes = 0;         // 0 = no limit; a longer answer fails with "response too large"
    // When false, a redirect is not followed: it comes back as the Response, its target in redirectUrl, so
    // the caller can judge every hop itself.
    bool followRedirects = true;
};

struct Response {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names lower-cased; the last value of a repeated header
    std::string redirectUrl;  // the absolute target of a redirect that was not followed

    bool ok() const { return status >= 200 && status < 300; }
    std::string header(std::string_view name) const;
    // The body parsed as JSON; a discarded value (is_discarded()) when it is not JSON.
    nlohmann::json json() const;
};

// What kind of transport failure an Error describes (from its text).
enum class FailureKind { Timeout, ConnectionRefused, NoSuchHost, Cancelled, TooLarge, Other };
FailureKind failureKind(const Error& error);

Result<Response> send(const Request& request);

// Hands the body to `onChunk` as it arrives instead of keeping it (Response::body stays empty); returning
// false from `onChunk` ends the transfer, which then fails with "cancelled".
Result<Response> stream(const Request& request, const std::function<bool(std::string_view)>& onChunk);

// Writes the body to `destination` (through a temporary file and a rename, so a broken transfer never
// leaves a partial file under the final name). `onProgress(received, total)` — total 0 when unknown.
// A non-2xx answer leaves no file and returns the Response with its body.
Result<Response> download(const Request& request, const std::filesystem::path& destination,
                          const std::function<void(std::uint64_t, std::uint64_t)>& onProgress = {});

// Shorthands for JSON calls: body serialised, "Content-Type: application/json".
Request jsonRequest(std::string method, std::string url, const nlohmann::json& body);

// Percent-encoding: a value placed into a URL path as one segment, or into a query.
std::string escapePathSegment(std::string_view value);
std::string escapeQueryValue(std::string_view value);

}  // namespace mv::http
