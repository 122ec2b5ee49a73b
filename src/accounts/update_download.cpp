// The download of a newer version: regional delay, one download per version at a time, each into a
// private folder of its own, verification against the published SHA-256 and the record in App.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "accounts/updater.hpp"
#include "core/services/endpoints.hpp"
#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "core/store/settings.hpp"
#include "platform/shell.hpp"
#include "util/http.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace mv {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Region words in table order: the first that occurs in the school name decides.
constexpr std::array<std::string_view, 17> kRegions = {"서울", "경기", "인천", "강원", "충북", "충남",
                                                       "대전", "세종", "전북", "전남", "광주", "경북",
                                                       "경남", "대구", "울산", "부산", "제주"};

// The sum of the text's code points, an invalid byte counting as U+FFFD.
std::uint64_t codePointSum(std::string_view s) {
    std::uint64_t sum = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t min = 0;
        // The lead byte gives the length, the first payload bits and the smallest code point that
        // length may encode. A stray continuation byte, or 0xF8 and above, leaves `len` at 0 and
        // so counts as invalid. "가" (EA B0 80) starts as 0x0A and grows through 0x2B0 to 0xAC00,
        // adding 44032.
        if (b0 < 0x80) {
            len = 1, cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, cp = b0 & 0x07, min = 0x10000;
        }
        // The length test comes first, so a sequence cut off by the end of the text is not read
        // past it.
        bool valid = len != 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Refuses overlong forms, surrogates and values above U+10FFFF, which fit the bit pattern
        // but are not valid UTF-8.
        if (valid && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
        // Only one byte is skipped after an error, so decoding can resume at the next lead byte. A
        // three-byte character missing its last byte therefore adds U+FFFD twice, once for the
        // lead and once for the continuation byte.
        if (!valid) {
            sum += 0xFFFD;
            ++i;
        } else {
            sum += cp;
            i += len;
        }
    }
    return sum;
}

// Durations in log lines as hours, minutes and seconds ("1m40s", "30m0s", "0s").
std::string durationText(std::chrono::milliseconds d) {
    // Fractions of a second are dropped. Once hours are shown the minutes are too, even when zero:
    // 3605 seconds read "1h0m5s".
    auto total = std::chrono::duration_cast<std::chrono::seconds>(d).count();
    if (total <= 0) return "0s";
    const auto h = total / 3600;
    const auto m = (total % 3600) / 60;
    const auto s = total % 60;
    std::string out;
    if (h > 0) out += std::to_string(h) + "h";
    if (h > 0 || m > 0) out += std::to_string(m) + "m";
    out += std::to_string(s) + "s";
    return out;
}

// Without a context the event is dropped silently, so callers need no check of their own.
void emitEvent(App& app, std::string_view event, const Json& payload) {
    if (app.ctx != nullptr) app.ctx->emit(event, payload);
}

// Holds the version's download slot; a second download of the same version finds it taken.
class DownloadSlot {
public:
    static std::optional<DownloadSlot> claim(App& app, const std::string& version) {
        std::lock_guard lock(app.updateDownloadsMu);
        // The insertion itself tells whether the version was new, so test and claim are one step
        // under the lock.
        if (!app.updateDownloadsRunning.insert(version).second) return std::nullopt;
        return DownloadSlot(app, version);
    }
    // The source gives up its duty to release. `claim` moves a temporary into the optional it
    // returns while it still holds the mutex; if `app_` stayed set, that temporary's destructor
    // would lock the same mutex again and give the slot back at once.
    DownloadSlot(DownloadSlot&& other) noexcept : app_(other.app_), version_(std::move(other.version_)) {
        other.app_ = nullptr;
    }
    DownloadSlot& operator=(DownloadSlot&&) = delete;
    ~DownloadSlot() {
        if (app_ == nullptr) return;
        std::lock_guard lock(app_->updateDownloadsMu);
        app_->updateDownloadsRunning.erase(version_);
    }

private:
    DownloadSlot(App& app, std::string version) : app_(&app), version_(std::move(version)) {}
    App* app_;
    std::string version_;
};

// Tells the callers which step failed, so they can word the log line and the event accordingly.
enum class Stage { Download, Verify };

struct StageError {
    Stage stage;
    std::string message;
};

struct VerifiedInstaller {
    fs::path path;
    std::string sha256;
};

// The recorded installer of `version` when its file still has the digest it was verified with: a
// later check of the same version uses it instead of fetching it again.
std::optional<VerifiedInstaller> recordedInstaller(App& app, const std::string& version) {
    const AppState state = app.state();
    if (state.downloadedVersion != version || state.downloadedInstallerPath.empty()) return std::nullopt;
    // The file is hashed again on each call. One that was deleted, is unreadable or has changed
    // gives nullopt, and the callers then fetch a new copy.
    const auto digest = computeSHA256(state.downloadedInstallerPath);
    if (!digest || *digest != state.downloadedSha256) return std::nullopt;
    return VerifiedInstaller{state.downloadedInstallerPath, state.downloadedSha256};
}

// Fetches the installer into a fresh private folder and verifies it. Only this download ever writes in
// that folder, so nothing another check does can truncate or swap the verified file.
std::expected<VerifiedInstaller, StageError> fetchAndVerify(const std::string& installerUrl,
                                                           const std::string& checksumUrl,
                                                           const std::string& version) {
    // mkdtemp writes the chosen name over the X's in this very string, so it must be mutable and
    // `folder` may be built only after the call. The new folder is open to its owner alone.
    std::string pattern = (paths::tempDir() / "marovinta_update_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::unexpected(StageError{Stage::Download, std::strerror(errno)});
    const fs::path folder(pattern);
    const fs::path received = folder / "installer.download";
    std::error_code ec;
    if (auto downloaded = downloadFile(installerUrl, received); !downloaded) {
        fs::remove_all(folder, ec);
        return std::unexpected(StageError{Stage::Download, downloaded.error().message});
    }
    auto digest = verifyDownloadedFile(received, checksumUrl);
    if (!digest) {
        fs::remove(received, ec);
        fs::remove(folder, ec);
        return std::unexpected(StageError{Stage::Verify, digest.error().message});
    }
    // The file gets its installer name only after the digest matched, so that name does not stand
    // for unverified bytes. Both names lie in one folder, which keeps the rename within one file
    // system.
    const fs::path installer = folder / ("marovinta_teacher_setup_" + version);
    fs::rename(received, installer, ec);
    // The hand-over script runs the file directly, so it needs the execute bit. A failed rename
    // skips this call and reaches the shared cleanup through `ec`.
    if (!ec) fs::permissions(installer, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) {
        fs::remove_all(folder, ec);
        return std::unexpected(StageError{Stage::Download, "설치 파일을 저장하지 못했습니다"});
    }
    return VerifiedInstaller{installer, *digest};
}

}  // namespace

// The region's place in the table sets the delay: index i waits (i + 1)/18 of the maximum, from
// 1/18 up to 17/18. With a maximum of 30 minutes "서울" waits 1m40s and "경기" 3m20s. Table order
// beats position in the name, so a name with both "광주" and "경기" counts as "경기". The division comes
// first, in whole milliseconds, so a maximum below 18 ms gives no delay here.
std::chrono::milliseconds delayForSchoolName(std::string_view schoolName, std::chrono::milliseconds maximum) {
    for (std::size_t i = 0; i < kRegions.size(); ++i) {
        if (schoolName.find(kRegions[i]) != std::string_view::npos)
            return std::chrono::milliseconds(static_cast<std::int64_t>(i + 1) * (maximum.count() / 18));
    }
    // A name without a region word falls into one of ten steps, from zero to 9/10 of the maximum,
    // and gets the same step each time. A sum of 44032 leaves 2, which is 6 minutes out of 30.
    return std::chrono::milliseconds(static_cast<std::int64_t>(codePointSum(schoolName) % 10) *
                                     (maximum.count() / 10));
}

std::chrono::milliseconds getDelayByRegion(App& app, std::chrono::milliseconds maximum) {
    const std::string name = GetSchoolName(app);
    if (!name.empty()) return delayForSchoolName(name, maximum);
    // Keeps the remainder below from dividing by zero.
    if (maximum.count() <= 0) return 0ms;
    // With no school name to go by, the clock's remainder picks a delay from zero to just under
    // the maximum, which differs from call to call.
    const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::nanoseconds(now % std::chrono::duration_cast<std::chrono::nanoseconds>(maximum).count()));
}

Status downloadFile(const std::string& url, const fs::path& target) {
    http::Request request;
    request.url = url;
    request.headers.emplace_back("User-Agent", kServiceUserAgent);
    request.timeout = 300s;
    // A transport failure returns from here without touching the target; fetchAndVerify then
    // removes the whole folder.
    const http::Response response = MV_TRY(requestFromUpdateHost(
        std::move(request), [&target](const http::Request& hop) { return http::download(hop, target); }));
    // The body of an error answer may have been written to the target, so it is removed before
    // failing.
    if (response.status != 200) {
        std::error_code ec;
        fs::remove(target, ec);
        return fail("다운로드 서버 에러 (HTTP " + std::to_string(response.status) + ")");
    }
    return {};
}

Result<std::string> fetchExpectedChecksum(const std::string& url) {
    http::Request request;
    request.url = url;
    request.headers.emplace_back("User-Agent", kServiceUserAgent);
    request.timeout = 30s;
    // A checksum file is tiny; the cap keeps a wrong answer from filling memory.
    request.maxBodyBytes = 64 * 1024;
    const http::Response response = MV_TRY(requestFromUpdateHost(std::move(request), http::send));
    if (response.status != 200)
        return fail("checksum 다운로드 실패 (HTTP " + std::to_string(response.status) + ")");
    const std::string& body = response.body;
    // Takes the first word only, so both a bare digest and the sha256sum layout of digest, blanks
    // and file name work. A body of nothing but whitespace is an error.
    const auto start = body.find_first_not_of(" \t\r\n\v\f");
    if (start == std::string::npos) return fail("checksum 파일 형식이 올바르지 않습니다");
    const auto end = body.find_first_of(" \t\r\n\v\f", start);
    return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

Result<std::string> computeSHA256(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(file.filename().string() + ": " + std::strerror(errno));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        ::close(fd);
        return fail("SHA-256를 계산할 수 없습니다");
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal delivered nothing and is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The message is taken before close, which may overwrite errno.
            const std::string error = std::strerror(errno);
            ::close(fd);
            return fail(file.filename().string() + ": " + error);
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, in lower case: the byte 0xA7 becomes "a7", and the 32 bytes give 64
        // characters. The callers compare these strings exactly, so the case matters.
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    return hex;
}

Result<std::string> verifyDownloadedFile(const fs::path& file, const std::string& checksumUrl) {
    const std::string expected = MV_TRY(fetchExpectedChecksum(checksumUrl));
    const std::string actual = MV_TRY(computeSHA256(file));
    // The published digest may be in upper case, while computeSHA256 gives lower case. The
    // computed form is returned, since it is what gets recorded and compared later.
    if (text::asciiLower(expected) != actual)
        return fail("checksum mismatch: expected " + expected + " got " + actual);
    return actual;
}

void performUpdateDownload(App& app, const std::string& installerUrl, const std::string& checksumUrl,
                           const std::string& version, bool background, const UpdateTimings& timings) {
    if (background) {
        const auto delay = getDelayByRegion(app, timings.maxRegionDelay);
        logLine("[Updater] 지역별 다운로드 대역폭 분산 지연 적용: {} 대기 중...", durationText(delay));
        auto waited = std::chrono::milliseconds(0);
        while (waited < delay) {
            // Sleeps at most a minute at a time so the log shows progress: a delay of 1m40s is
            // slept as 60 and then 40 seconds. The calling thread is blocked throughout.
            const auto slice = std::min<std::chrono::milliseconds>(delay - waited, 60s);
            std::this_thread::sleep_for(slice);
            waited += slice;
            logLine("[Updater] 다운로드 대기 중 ({}/{})...", durationText(waited), durationText(delay));
        }
    }

    // Looked up after the wait, so an installer that another check recorded in the meantime is
    // used here.
    std::optional<VerifiedInstaller> installer = recordedInstaller(app, version);
    if (!installer) {
        // The slot is held to the end of this block, past setDownloadedUpdate, so the version is
        // already recorded when its slot becomes free.
        auto slot = DownloadSlot::claim(app, version);
        if (!slot) {
            logLine("[Updater] 같은 버전을 이미 내려받는 중입니다: {}", version);
            return;
        }
        emitEvent(app, "update:downloading", Json{{"version", version}});
        logLine("[Updater] 업데이트 파일 다운로드 중: {}", installerUrl);
        auto fetched = fetchAndVerify(installerUrl, checksumUrl, version);
        if (!fetched) {
            // Failures of an automatic download go to the log only; the page gets no
            // "update:error" event, unlike in the manual download.
            if (fetched.error().stage == Stage::Download)
                logLine("[Updater] 다운로드 실패: {}", fetched.error().message);
            else
                logLine("[Updater] 무결성 검증 실패: {}", fetched.error().message);
            return;
        }
        logLine("[Updater] 다운로드 및 검증 완료: {}", fetched->path.string());
        app.setDownloadedUpdate(fetched->path.string(), version, fetched->sha256);
        installer = std::move(*fetched);
    }

    // A background check stops at "update:ready" and leaves the installation to the user's
    // consent. Otherwise the installer is applied at once.
    if (background) {
        logLine("[Updater] 런타임 주기적 체크: 프런트엔드 최종 동의 대기 (버전 {})", version);
        emitEvent(app, "update:ready", Json{{"version", version}});
        return;
    }
    logLine("[Updater] 부팅 자동 설치 구동: 즉시 무인 자동 설치를 진행합니다 (버전 {})", version);
    emitEvent(app, "update:auto-applying", Json{{"version", version}});
    // ApplyUpdate reads the installer from the record in App, not from `installer`, so the record
    // must be set before this call. If it fails, "update:ready" offers the same version for manual
    // consent.
    if (auto applied = ApplyUpdate(app, timings); !applied) {
        logLine("[Updater] 부팅 자동 설치 실패, 수동 동의로 폴백: {}", applied.error().message);
        emitEvent(app, "update:ready", Json{{"version", version}});
    }
}

void performUpdateDownloadManual(App& app, const std::string& installerUrl, const std::string& checksumUrl,
                                 const std::string& version) {
    // Sent before the lookup, so the page sees "update:downloading" even when a recorded installer
    // makes a download unnecessary.
    emitEvent(app, "update:downloading", Json{{"version", version}});
    if (!recordedInstaller(app, version)) {
        auto slot = DownloadSlot::claim(app, version);
        if (!slot) {
            // The running download of this version reports its own end.
            logLine("[Updater] 같은 버전을 이미 내려받는 중입니다 (수동): {}", version);
            return;
        }
        logLine("[Updater] 업데이트 파일 다운로드 중 (수동): {}", installerUrl);
        auto fetched = fetchAndVerify(installerUrl, checksumUrl, version);
        if (!fetched) {
            // Frees the slot before the error is announced, so a retry triggered by that event
            // does not find the version still taken.
            slot.reset();
            if (fetched.error().stage == Stage::Download) {
                logLine("[Updater] 다운로드 실패 (수동): {}", fetched.error().message);
                emitEvent(app, "update:error", Json{{"error", "다운로드 실패: " + fetched.error().message}});
            } else {
                logLine("[Updater] 무결성 검증 실패 (수동): {}", fetched.error().message);
                emitEvent(app, "update:error", Json{{"error", "검증 실패: " + fetched.error().message}});
            }
            return;
        }
        logLine("[Updater] 다운로드 완료 (수동): {}", fetched->path.string());
        app.setDownloadedUpdate(fetched->path.string(), version, fetched->sha256);
    }
    // Reached with a recorded installer as well as a new one. The slot's block has ended by now,
    // and the installation itself waits for a separate ApplyUpdate call.
    emitEvent(app, "update:ready", Json{{"version", version}});
}

}  // namespace mv
