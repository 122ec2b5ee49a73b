/*
 * Runs HTTP requests through a libcurl that is loaded at run time, and turns the outcome into a
 * Response or a short error text. The three entry points differ only in the Transfer they prepare:
 * body kept in memory, handed to a reader, or written to a file. perform sets up the curl handle
 * and blocks until curl is done, while curl calls back with that Transfer to deliver headers, body
 * and progress. Callbacks can only tell curl to stop, so they leave the reason as a flag in the
 * Transfer, and transportError reads the flags before curl's own code. failureKind later matches
 * on those texts, so the two must change together.
 */
#include "util/http.hpp"

#include "util/curl_library.hpp"
#include "util/json_read.hpp"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

namespace mv::http {

namespace {

// The loaded library; only called once perform has seen it load.
const CurlLibrary& lib() { return **curlLibrary(); }

struct EasyDeleter {
    void operator()(CURL* c) const { lib().easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { lib().slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { lib().mime_free(m); }
};

// State of one request, shared by perform and the callbacks; start each request with a fresh one,
// as the byte count and flags are not reset. The pointers are borrowed and must stay valid until
// perform returns.
struct Transfer {
    Response response;
    const Request* request = nullptr;
    const std::function<bool(std::string_view)>* onChunk = nullptr;
    std::ofstream* file = nullptr;
    const std::function<void(std::uint64_t, std::uint64_t)>* onProgress = nullptr;
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool stoppedByReader = false;
    bool sourceFailed = false;
};

// What the read callback of a streamed multipart part needs.
struct PartSource {
    const MultipartField* field = nullptr;
    Transfer* transfer = nullptr;
};

std::size_t onPartRead(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* source = static_cast<PartSource*>(user);
    const auto n = source->field->readSource(buffer, size * count);
    // An empty optional is a failure, while a count of 0 means the end of the part; the flag lets
    // transportError tell this abort from others.
    if (!n) {
        source->transfer->sourceFailed = true;
        return CURL_READFUNC_ABORT;
    }
    return *n;
}

// Curl calls this once per header line, status lines included. "Content-Type: text/html\r\n" is
// stored under "content-type" as "text/html"; a line without a colon, such as the blank one
// closing the head, is skipped.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new response (after a redirect or a 100 Continue): forget the previous one's headers.
        t->response.headers.clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        t->response.headers[name] = std::string(value);
    }
    // Any other count would make curl fail the transfer.
    return size * count;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Counted before the limit is checked, so the chunk that crosses it is dropped whole: with a
    // limit of 1000 and two chunks of 600, the second brings the count to 1200 and ends the
    // transfer.
    t->received += n;
    if (t->request->maxBodyBytes != 0 && t->received > t->request->maxBodyBytes) {
        t->tooLarge = true;
        return 0;
    }
    // A reader takes precedence over a file, and memory is the fallback.
    if (t->onChunk != nullptr) {
        if (!(*t->onChunk)(std::string_view(data, n))) {
            t->stoppedByReader = true;
            return 0;
        }
    } else if (t->file != nullptr) {
        t->file->write(data, static_cast<std::streamsize>(n));
        if (!*t->file) return 0;
    } else {
        t->response.body.append(data, n);
    }
    return n;
}

// Curl also calls this while no data is moving, so a stalled transfer can still be cancelled. A
// non-zero return aborts it.
int onTransferInfo(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->request->cancel && t->request->cancel->cancelled()) return 1;
    // The pointer is null except in download, and there the function itself may be empty, as it is
    // by default.
    if (t->onProgress != nullptr && *t->onProgress)
        (*t->onProgress)(static_cast<std::uint64_t>(dlnow), static_cast<std::uint64_t>(dltotal));
    return 0;
}

Error transportError(CURLcode code, const Transfer& t) {
    // The flags come first because curl reports a body callback that stopped early only as a write
    // error, which would hide the size limit or the reader's decision.
    if (t.tooLarge) return Error{"response too large"};
    if (t.sourceFailed) return Error{"source read failed"};
    if ((t.request->cancel && t.request->cancel->cancelled()) || t.stoppedByReader || code == CURLE_ABORTED_BY_CALLBACK)
        return Error{"cancelled"};
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Error{"timeout"};
    case CURLE_COULDNT_CONNECT: return Error{"connection refused"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Error{"no such host"};
    default: return Error{std::string("request failed: ") + lib().easy_strerror(code)};
    }
}

Result<Response> perform(const Request& request, Transfer& t) {
    // Must come before the first lib() call, which dereferences the loaded library without
    // checking.
    if (auto loaded = curlLibrary(); !loaded) return std::unexpected(loaded.error());
    std::unique_ptr<CURL, EasyDeleter> curl(lib().easy_init());
    if (!curl) return fail("request failed: out of memory");
    CURL* c = curl.get();
    t.request = &request;

    lib().easy_setopt(c, CURLOPT_URL, request.url.c_str());
    // Limits both the first address and redirect targets to HTTP, so a redirect cannot lead to
    // another scheme such as file.
    lib().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    lib().easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    lib().easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps curl from using signals for time-outs, which would disturb a program with several
    // threads.
    lib().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    lib().easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    lib().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    lib().easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
    // The option call is variadic, so the value must be passed as exactly a long. Zero leaves the
    // option untouched.
    if (request.timeout.count() > 0) lib().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.connectTimeout.count() > 0)
        lib().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));

    if (request.method == "GET") {
        lib().easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        // Sending HEAD as a custom verb instead would leave curl waiting for a body that never
        // comes.
        lib().easy_setopt(c, CURLOPT_NOBODY, 1L);
    } else {
        // This changes only the verb; the body comes from the multipart or post options below.
        lib().easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    std::unique_ptr<curl_mime, MimeDeleter> mime;
    std::vector<PartSource> sources;
    // Curl keeps pointers to these elements, so the vector must never reallocate while it is
    // filled.
    sources.reserve(request.multipart.size());
    if (!request.multipart.empty()) {
        mime.reset(lib().mime_init(c));
        for (const auto& field : request.multipart) {
            curl_mimepart* part = lib().mime_addpart(mime.get());
            lib().mime_name(part, field.name.c_str());
            if (field.readSource) {
                sources.push_back({&field, &t});
                lib().mime_data_cb(part, static_cast<curl_off_t>(field.sourceSize), onPartRead, nullptr, nullptr,
                                  &sources.back());
            } else {
                lib().mime_data(part, field.value.data(), field.value.size());
            }
            if (!field.filename.empty()) lib().mime_filename(part, field.filename.c_str());
            if (!field.contentType.empty()) lib().mime_type(part, field.contentType.c_str());
        }
        lib().easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    } else if (request.method != "GET" && request.method != "HEAD") {
        // The explicit size lets the body hold zero bytes. Curl does not copy the data, so
        // request.body must stay unchanged until the transfer ends.
        lib().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        lib().easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    }

    curl_slist* raw = nullptr;
    // Appending copies the text, so the temporary string may go at once.
    for (const auto& [name, value] : request.headers) raw = lib().slist_append(raw, (name + ": " + value).c_str());
    if (!request.bearer.empty()) raw = lib().slist_append(raw, ("Authorization: Bearer " + request.bearer).c_str());
    // curl sends "Expect: 100-continue" for large bodies by default, which some small servers stall on.
    raw = lib().slist_append(raw, "Expect:");
    // The list has to outlive easy_perform, as curl only keeps the pointer.
    std::unique_ptr<curl_slist, SlistDeleter> headers(raw);
    lib().easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    lib().easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
    lib().easy_setopt(c, CURLOPT_HEADERDATA, &t);
    lib().easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    lib().easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // Without this, curl never calls onTransferInfo, and neither cancelling nor progress would
    // work.
    lib().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    lib().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    lib().easy_setopt(c, CURLOPT_XFERINFODATA, &t);

    const CURLcode code = lib().easy_perform(c);
    // Statuses such as 404 or 500 do not end up here, as curl counts them as completed transfers.
    if (code != CURLE_OK) return std::unexpected(transportError(code, t));
    // Curl writes through a pointer to long, so status must keep that type.
    lib().easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
    if (!request.followRedirects) {
        const char* target = nullptr;
        // The text belongs to the curl handle, so it is copied before the handle is cleaned up.
        if (lib().easy_getinfo(c, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr)
            t.response.redirectUrl = target;
    }
    return std::move(t.response);
}

bool unreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

// Works byte by byte, so each byte of a UTF-8 character gets its own escape: "a b/é" becomes
// "a%20b%2F%C3%A9". The unsigned loop variable keeps bytes from 0x80 up from giving a negative
// index into hex.
std::string percentEncode(std::string_view value, bool spaceAsPlus) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else if (spaceAsPlus && c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0f];
        }
    }
    return out;
}

}  // namespace

// Lower-cases the name to match the keys onHeader stores. A missing header and an empty one both
// give "".
std::string Response::header(std::string_view name) const {
    std::string key(name);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto it = headers.find(key);
    return it == headers.end() ? std::string() : it->second;
}

nlohmann::json Response::json() const { return readJsonOrDiscarded(body); }

// Local failures such as "source read failed" or "cannot write" fall through to Other.
FailureKind failureKind(const Error& error) {
    const std::string_view m = error.message;
    if (m.starts_with("timeout")) return FailureKind::Timeout;
    if (m.starts_with("connection refused")) return FailureKind::ConnectionRefused;
    if (m.starts_with("no such host")) return FailureKind::NoSuchHost;
    if (m.starts_with("cancelled")) return FailureKind::Cancelled;
    if (m.starts_with("response too large")) return FailureKind::TooLarge;
    return FailureKind::Other;
}

Result<Response> send(const Request& request) {
    Transfer t;
    return perform(request, t);
}

Result<Response> stream(const Request& request, const std::function<bool(std::string_view)>& onChunk) {
    Transfer t;
    t.onChunk = &onChunk;
    return perform(request, t);
}

Result<Response> download(const Request& request, const std::filesystem::path& destination,
                          const std::function<void(std::uint64_t, std::uint64_t)>& onProgress) {
    std::random_device rd;
    // Staying in the destination's folder keeps the rename within one file system; the random
    // suffix keeps parallel downloads of the same file apart.
    const auto tmp = destination.string() + ".part-" + std::to_string(rd());
    Transfer t;
    t.onProgress = &onProgress;
    Result<Response> result;
    {
        std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
        if (!file) return fail("cannot write " + destination.filename().string());
        t.file = &file;
        result = perform(request, t);
        // Closing flushes what is still buffered, so a full disk may show only now; hence the
        // stream is tested again below.
        file.close();
        if (result && result->ok() && !file) result = fail("cannot write " + destination.filename().string());
    }
    std::error_code ec;
    if (result && !result->ok()) {
        // An error answer is not the file: hand its (short) body back instead.
        std::ifstream in(tmp, std::ios::binary);
        // onBody wrote the answer to the file, so body is still empty here. At most 65536 bytes
        // are kept.
        result->body.assign(std::istreambuf_iterator<char>(in), {});
        if (result->body.size() > 64 * 1024) result->body.resize(64 * 1024);
    }
    if (!result || !result->ok()) {
        std::filesystem::remove(tmp, ec);
        return result;
    }
    std::filesystem::rename(tmp, destination, ec);
    if (ec) {
        std::filesystem::remove(tmp, ec);
        return fail("cannot write " + destination.filename().string());
    }
    return result;
}

Request jsonRequest(std::string method, std::string url, const nlohmann::json& body) {
    Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    // Invalid UTF-8 is replaced by U+FFFD; the default handler would throw.
    r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

std::string escapePathSegment(std::string_view value) { return percentEncode(value, false); }

std::string escapeQueryValue(std::string_view value) { return percentEncode(value, false); }

}  // namespace mv::http
