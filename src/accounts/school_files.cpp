/*
 * Moves files between this computer and the school server and writes them to disk for the page.
 * Uploads, whether from a path or from base64 text, become a multipart request with the session's
 * token and end in postUpload, which turns the answer into one result. Downloads and page-made
 * data are written by writeFile, either where a save dialog points or under a fixed folder without
 * asking. HWP documents are first converted to PDF in a temporary folder that must last until the
 * upload is done. Failures come back as values with a text for the teacher, except in
 * GetFileDataURL, which returns an empty string.
 */
#include "accounts/school_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

#include "core/startup/app.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/work_dirs.hpp"
#include "platform/shell.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/http.hpp"
#include "util/json_fields.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* kNoServer = "서버에 연결할 수 없습니다";
constexpr auto kHwpToPdfLimit = 60s;

// An open file descriptor, closed on every path.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    // A copy would close the same descriptor number twice, and the second close could hit an
    // unrelated file that has been given the number since.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Base address and token as the requests of this file need them: every request carries
// "Authorization: Bearer <token>", an empty token too.
struct Session {
    std::string base;
    std::string token;
};

// Both values come from a single state() call, so a change of server or login in between cannot
// pair one server's address with another's token.
Session session(App& app) {
    const AppState s = app.state();
    return {s.apiBase, s.authToken};
}

http::Request serverRequest(const Session& s, std::string method, std::string path) {
    http::Request request;
    request.method = std::move(method);
    // The two parts are joined as they are: the path has to bring its leading "/" and be escaped
    // already.
    request.url = s.base + path;
    request.headers.emplace_back("Authorization", "Bearer " + s.token);
    request.timeout = http::kSharedClientTimeout;
    return request;
}

// Escaped as a single segment, so a "/" inside an id cannot turn the request towards another path.
std::string filePath(std::string_view fileId) { return "/api/core/files/" + http::escapePathSegment(fileId); }

UploadFileResult uploadFailure(std::string error) {
    UploadFileResult r;
    r.error = std::move(error);
    return r;
}

DownloadFileResult downloadFailure(std::string error) {
    DownloadFileResult r;
    r.error = std::move(error);
    return r;
}

// The division drops the remainder: 1610612736 bytes read as "1536MB", and a file one byte over 1
// GiB still reads as "1024MB".
std::string tooLargeText(std::uint64_t size) {
    return "허용 용량(1GB)을 초과했습니다. (파일 크기: " + std::to_string(size / (1024 * 1024)) + "MB)";
}

// Strict about types but not about presence: a missing or null size or success is accepted, while
// one of the wrong type rejects the whole answer.
std::optional<UploadFileResult> parseUpload(const std::string& body) {
    const Json j = readJsonOrDiscarded(body);
    if (!j.is_object()) return std::nullopt;
    UploadFileResult r;
    if (!readTextMember(j, "id", r.id) || !readTextMember(j, "file_name", r.file_name) ||
        !readTextMember(j, "content_type", r.content_type) || !readTextMember(j, "url", r.url) || !readTextMember(j, "error", r.error))
        return std::nullopt;
    if (const auto it = j.find("size"); it != j.end() && !it->is_null()) {
        // A number written with a fraction, such as 12.0, is not an integer to the JSON library
        // and is refused.
        if (!it->is_number_integer()) return std::nullopt;
        r.size = it->get<std::int64_t>();
    }
    // Only the type is checked. The value is not used, because postUpload derives success from the
    // status 201.
    if (const auto it = j.find("success"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
    }
    return r;
}

// Sends a finished form and reads the server's answer (201 only) into the result.
UploadFileResult postUpload(const Session& s, http::Request request) {
    auto answer = http::send(request);
    if (!answer) {
        // The transport's text never names the address; it goes to the log only.
        logLine("[Files] upload transport error: {}", answer.error().message);
        return uploadFailure(kNoServer);
    }
    if (answer->status != 201)
        return uploadFailure("업로드 실패 (" + std::to_string(answer->status) + "): " + answer->body);
    auto parsed = parseUpload(answer->body);
    if (!parsed) return uploadFailure("응답 파싱 실패");
    // The status has the last word, so an error text that came along with a 201 is dropped.
    parsed->success = true;
    parsed->error.clear();
    // Replaces the server's url by the address that GetFileDataURL and DownloadFile also request,
    // built on the current base. Without an id the server's own url stays.
    if (!parsed->id.empty()) parsed->url = s.base + filePath(parsed->id);
    return *parsed;
}

// The form's two plain fields after the file part.
void addFormFields(http::Request& request) {
    request.multipart.push_back({"plugin_id", "messenger", "", ""});
    request.multipart.push_back({"storage", "auto", "", ""});
}

// Folders are cut off first, so a dot in "dir.x/name" is not taken for an extension. "a.tar.gz"
// gives ".gz", and ".profile" gives ".profile", where std::filesystem would report no extension.
std::string extensionOf(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    const auto dot = base.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

// Writes `bytes` to `target` (created or truncated, mode 0644); `extraFlags` are added to the open call.
DownloadFileResult writeFile(const fs::path& target, std::string_view bytes, int extraFlags) {
    // O_TRUNC empties an existing file at once, so a write that fails later leaves a partial file
    // behind. O_CLOEXEC keeps the descriptor out of programs started meanwhile, and the mode
    // matters only for a newly created file.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extraFlags, 0644);
    if (fd < 0) return downloadFailure(std::string("파일 저장 실패: ") + std::strerror(errno));
    FileHandle file(fd);
    std::size_t done = 0;
    // write may take fewer bytes than offered: of 10 bytes it may accept 4, and the next round
    // offers the remaining 6. Empty data skips the loop and leaves an empty file, which counts as
    // success.
    while (done < bytes.size()) {
        const ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // An interrupted call has written nothing, so the same range is offered again.
            if (errno == EINTR) continue;
            return downloadFailure(std::string("파일 저장 실패: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    DownloadFileResult r;
    r.success = true;
    r.file_path = target.string();
    return r;
}

// Asks for a target and writes `bytes` there (steps shared by DownloadFile and SaveFileBytes).
DownloadFileResult saveWithDialog(App& app, std::string_view fileName, std::string_view bytes) {
    if (app.ctx == nullptr) return downloadFailure("저장 다이얼로그 오류");
    platform::FileDialogOptions options;
    options.title = "파일 저장";
    options.defaultFilename = std::string(fileName);
    for (auto& [display, pattern] : saveDialogFilters(fileName)) options.filters.push_back({display, {pattern}});
    const auto chosen = app.ctx->saveFileDialog(options);
    // A cancelled dialog gives a default result, without success and without an error text, which
    // lets the page tell it from a failed save.
    if (!chosen || chosen->empty()) return {};
    // No extra flags here: the teacher picked the target, so a link is followed, unlike in the
    // silent save.
    DownloadFileResult written = writeFile(*chosen, bytes, 0);
    if (written.success) app.rememberWrittenPath(written.file_path);
    return written;
}

// A name that stays inside the folder it is written to: one path element, no "." or "..", no separator of
// either system, no drive prefix, no control characters.
bool plainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (const char c : name) {
        // Names in UTF-8 contain bytes from 0x80 up, which a signed char would make negative and
        // so smaller than 0x20. As unsigned values they pass, so "한글.pdf" is accepted while "../a"
        // fails at its slash.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

}  // namespace

void to_json(Json& j, const PluginInfo& p) {
    j = Json{{"id", p.id},   {"name", p.name},       {"group_code", p.group_code}, {"description", p.description},
             {"enabled", p.enabled}, {"icon", p.icon}};
}

// The url and the error are left out when empty; the other members are there even for a failed
// upload.
void to_json(Json& j, const UploadFileResult& r) {
    j = Json{{"success", r.success},
             {"id", r.id},
             {"file_name", r.file_name},
             {"content_type", r.content_type},
             {"size", r.size}};
    if (!r.url.empty()) j["url"] = r.url;
    if (!r.error.empty()) j["error"] = r.error;
}

void to_json(Json& j, const DownloadFileResult& r) {
    j = Json{{"success", r.success}};
    if (!r.file_path.empty()) j["file_path"] = r.file_path;
    if (!r.error.empty()) j["error"] = r.error;
}

std::vector<std::pair<std::string, std::string>> saveDialogFilters(std::string_view fileName) {
    // "plan.pdf" gives the pattern "*.pdf". A name without an extension gives "*", so the first
    // filter then matches everything too.
    const std::string ext = extensionOf(fileName);
    return {{"파일 (*" + ext + ")", "*" + ext}, {"모든 파일 (*.*)", "*.*"}};
}

Result<std::vector<PluginInfo>> GetPlugins(App& app) {
    const Session s = session(app);
    auto answer = http::send(serverRequest(s, "GET", "/api/core/plugins"));
    if (!answer) return fail(kNoServer);
    const Json list = answer->json();
    // The status is not looked at; an error answer is recognised by a body that is not an array,
    // and gets the parse message.
    if (!list.is_array()) return fail("플러그인 목록을 파싱할 수 없습니다");
    std::vector<PluginInfo> plugins;
    for (const Json& item : list) {
        PluginInfo p;
        bool ok = item.is_object() && readTextMember(item, "id", p.id) && readTextMember(item, "name", p.name) &&
                  readTextMember(item, "group_code", p.group_code) && readTextMember(item, "description", p.description) &&
                  readTextMember(item, "icon", p.icon);
        if (ok) {
            // A missing or null flag keeps the default of PluginInfo.
            if (const auto it = item.find("enabled"); it != item.end() && !it->is_null()) {
                ok = it->is_boolean();
                if (ok) p.enabled = it->get<bool>();
            }
        }
        // One malformed entry fails the whole list, so the page never shows a list with silent
        // gaps.
        if (!ok) return fail("플러그인 목록을 파싱할 수 없습니다");
        plugins.push_back(std::move(p));
    }
    return plugins;
}

// Holds the whole file in memory and returns it about a third larger, since base64 turns 3 bytes
// into 4 characters. A lost connection and a refused request both give "".
std::string GetFileDataURL(App& app, std::string_view fileId) {
    auto answer = http::send(serverRequest(session(app), "GET", filePath(fileId)));
    if (!answer || answer->status != 200) return "";
    std::string type = answer->header("Content-Type");
    if (type.empty()) type = "application/octet-stream";
    return "data:" + type + ";base64," + base64::encode(answer->body);
}

DownloadFileResult DownloadFile(App& app, std::string_view fileId, std::string_view fileName) {
    auto answer = http::send(serverRequest(session(app), "GET", filePath(fileId)));
    if (!answer) {
        logLine("[Files] download transport error: {}", answer.error().message);
        return downloadFailure(kNoServer);
    }
    if (answer->status != 200) return downloadFailure("다운로드 실패 (" + std::to_string(answer->status) + ")");
    // The dialog opens only after the whole file has arrived, so a teacher is not asked for a
    // target that a failed download could not fill; cancelling discards the data.
    return saveWithDialog(app, fileName, answer->body);
}

DownloadFileResult SaveFileBytes(App& app, std::string_view fileName, std::string_view base64Data) {
    const auto bytes = base64::decode(base64Data);
    // Decoded before the dialog opens, so broken data is reported without asking for a target
    // first.
    if (!bytes) return downloadFailure("데이터 디코딩 실패");
    return saveWithDialog(app, fileName, *bytes);
}

DownloadFileResult SaveFileBytesSilently(App& app, std::string_view fileName, std::string_view base64Data) {
    const auto bytes = base64::decode(base64Data);
    if (!bytes) return downloadFailure("데이터 디코딩 실패");
    // Must come before the name is joined to the folder: a path starting with "/" would replace
    // the folder altogether in std::filesystem's "/" operator, and ".." would climb out of it.
    if (!plainFileName(fileName)) return downloadFailure("파일 저장 실패: 잘못된 파일 이름입니다");
    const fs::path folder = kSilentSaveFolder;
    if (auto made = fileio::makeDirs(folder, 0755); !made)
        return downloadFailure("폴더 생성 실패: " + made.error().message);
    const fs::path target = folder / std::string(fileName);
    // O_NOFOLLOW: a link planted under the name never redirects the write elsewhere.
    DownloadFileResult written = writeFile(target, *bytes, O_NOFOLLOW);
    if (written.success) app.rememberWrittenPath(written.file_path);
    return written;
}

UploadFileResult uploadFileToServer(App& app, const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return uploadFailure(std::string("파일을 열 수 없습니다: ") + std::strerror(errno));
    FileHandle file(fd);
    struct stat info {};
    // Asked of the open descriptor and not of the path, so type and size describe the very file
    // that will be read, even if the path is replaced meanwhile. A folder can be opened for
    // reading too and is turned away here.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return uploadFailure("파일 정보를 읽을 수 없습니다");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // A file of exactly the limit still passes.
    if (size > kUploadLimitBytes) return uploadFailure(tooLargeText(size));

    const Session s = session(app);
    http::Request request = serverRequest(s, "POST", "/api/core/files/upload");
    // The file's bytes are read while the request goes out; a read error (or a file that shrank) ends
    // the body early, so the server never takes an incomplete file as whole.
    http::MultipartField part{"file", "", path.filename().string(), ""};
    part.sourceSize = size;
    // Each call returns the bytes read, 0 at the end, or nothing on failure. A size of 10 with a
    // capacity of 4 yields 4, 4, 2 and then 0. The descriptor is borrowed, so the request must not
    // outlive `file`.
    part.readSource = [fd = file.get(), left = size](char* buffer, std::size_t capacity) mutable
        -> std::optional<std::size_t> {
        // Stops at the size measured earlier, so bytes appended to the file since then are not
        // sent and the announced length stays right.
        if (left == 0) return 0;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, left));
        for (;;) {
            const ssize_t n = ::read(fd, buffer, want);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            left -= static_cast<std::uint64_t>(n);
            return static_cast<std::size_t>(n);
        }
    };
    request.multipart.push_back(std::move(part));
    addFormFields(request);
    return postUpload(s, std::move(request));
}

std::vector<UploadFileResult> SelectAndUploadFiles(App& app) {
    std::vector<UploadFileResult> results;
    if (app.ctx == nullptr) return results;
    platform::FileDialogOptions options;
    options.title = "파일 선택";
    options.filters.push_back({"모든 파일 (*.*)", {"*.*"}});
    // Files go up one after another, with one result for each chosen path in the same order; a
    // failed one does not stop the rest.
    for (const std::string& path : app.ctx->openFilesDialog(options)) {
        app.rememberChosenPath(path);
        results.push_back(uploadFileToServer(app, path));
    }
    return results;
}

UploadFileResult UploadFileFromBytes(App& app, std::string_view fileName, std::string_view base64Data) {
    auto bytes = base64::decode(base64Data);
    if (!bytes) return uploadFailure("데이터 디코딩 실패");
    // Measures the decoded bytes, not the longer base64 text, and must come before the bytes are
    // moved into the form.
    if (bytes->size() > kUploadLimitBytes) return uploadFailure(tooLargeText(bytes->size()));
    const Session s = session(app);
    http::Request request = serverRequest(s, "POST", "/api/core/files/upload");
    request.multipart.push_back({"file", std::move(*bytes), std::string(fileName), ""});
    addFormFields(request);
    return postUpload(s, std::move(request));
}

UploadFileResult SelectAndUploadDoc(App& app) {
    if (app.ctx == nullptr) return uploadFailure("파일 선택이 취소되었습니다");
    platform::FileDialogOptions options;
    options.title = "전자문서/서명용 파일 선택";
    options.filters.push_back({"문서 파일 (*.hwp, *.hwpx, *.pdf)", {"*.hwp", "*.hwpx", "*.pdf"}});
    const auto chosen = app.ctx->openFileDialog(options);
    if (!chosen || chosen->empty()) return uploadFailure("파일 선택이 취소되었습니다");
    app.rememberChosenPath(*chosen);
    const fs::path document = *chosen;
    // Lower-cased so that "PLAN.HWP" is converted as well. Other extensions go up unchanged, PDF
    // among them.
    const std::string ext = text::asciiLower(document.extension().string());
    if (ext != ".hwp" && ext != ".hwpx") return uploadFileToServer(app, document);

    // Has to stay alive until uploadFileToServer returns, because the PDF is read from this folder
    // while the request is being sent.
    auto work = documents::WorkDir::make("ravaru_upload_");
    if (!work) return uploadFailure("HWP 변환 실패: " + work.error().message);
    // The upload takes its file name from this path, so "plan.hwp" reaches the server as
    // "plan.pdf".
    const fs::path pdf = work->path() / (document.stem().string() + ".pdf");
    const auto answer = runHwpPathJob(app, "HWP→PDF 변환", document.string(), pdf.string(), "pdf", kHwpToPdfLimit);
    // Timeout and busy are told apart by kind before the error text is consulted; a timeout gets
    // its own message whatever that text says.
    if (answer.kind == PathJobAnswer::Kind::TimedOut) return uploadFailure("변환 시간 초과");
    if (answer.kind == PathJobAnswer::Kind::Busy) return uploadFailure("HWP 변환 실패: " + answer.error);
    if (!answer.error.empty()) return uploadFailure("HWP 변환 실패: " + answer.error);
    UploadFileResult result = uploadFileToServer(app, pdf);
    if (result.success) std::cout << "[Ravaru] Successfully uploaded " << pdf.filename().string() << " to server\n";
    return result;  // the work folder goes with `work`
}

}  // namespace mv
