// Self-update: when to look for a newer version, the update manifest and version comparison, the
// download with its checksum verification and regional delay, the manual check, and the hand-over to
// the installer once this process has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/http.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// The update manifest as the update base serves it; only version and the two addresses are used.
struct UpdateManifest {
    std::string app;
    std::string version;
    std::string published_at;
    std::string installer_url;
    std::string checksum_url;
    std::string notes;
};

// How long the steps of the update flow wait. Tests shorten them; the program uses the defaults.
struct UpdateTimings {
    std::chrono::milliseconds checkDelay = std::chrono::seconds(8);
    std::chrono::milliseconds periodicInterval = std::chrono::hours(3);
    std::chrono::milliseconds maxRegionDelay = std::chrono::minutes(30);
    std::chrono::milliseconds quitDelay = std::chrono::seconds(1);
};

// Where the manifest lives on the update base.
inline constexpr const char* kUpdateManifestPath = "/api/update/teacher/latest";

// --- versions ------------------------------------------------------------------------------------
struct Semver {
    long major = 0;
    long minor = 0;
    long patch = 0;
    auto operator<=>(const Semver&) const = default;
};

// One leading "v" dropped, split at "."; the first three parts as decimal integers, a part that is
// missing or not a whole number counting 0 ("1.2" is 1.2.0, "1.0.23-beta" is 1.0.0).
Semver parseSemver(std::string_view version);
// Whether a is newer than b (major, then minor, then patch).
bool semverIsNewer(std::string_view a, std::string_view b);
// A manifest's version becomes part of file names: only ASCII letters, digits, "." and "-" pass.
bool isValidUpdateVersion(std::string_view version);

// --- addresses -----------------------------------------------------------------------------------
// Manifest, installer and checksum addresses must be https; plain http to the loopback interface is let
// through only when MAROVINTA_ALLOW_LOOPBACK_HTTP=1 (tests and the development peers).
Status checkUpdateAddress(std::string_view url);

// Sends `request` to the update host through `perform` (send or download), following redirects one hop at
// a time: every address, the first and each redirect's target, must pass checkUpdateAddress, and at most
// kMaxUpdateRedirects hops are followed.
inline constexpr int kMaxUpdateRedirects = 5;
Result<http::Response> requestFromUpdateHost(
    http::Request request, const std::function<Result<http::Response>(const http::Request&)>& perform);

// --- check ---------------------------------------------------------------------------------------
// GET with the User-Agent (15 s). 200: the manifest (an invalid version is refused); 503 "HTTP 503: …",
// 404 "HTTP 404: …", other statuses "manifest download failed (HTTP %d): …".
Result<UpdateManifest> fetchUpdateManifest(const std::string& url, const std::string& userAgent);

// The first check at start (start-up kind) and a background check every three hours, for the life of
// the process; each check first waits checkDelay.
void StartPeriodicUpdateCheck(App& app, const UpdateTimings& timings = {});
// A check of the start-up kind: a newer version is downloaded and installed without asking.
void CheckForUpdate(App& app, const UpdateTimings& timings = {});
// Waits checkDelay, reads the manifest and starts the download of a newer version as a task of its own.
void CheckForUpdateWithDelay(App& app, bool background, const UpdateTimings& timings = {});
// The teacher's own check: reports each step as an "update:*" event and never installs without asking.
void CheckForUpdateManual(App& app);

// Opens an http or https address in the system's web browser; anything else is refused.
Status OpenExternalURL(App& app, std::string_view url);

// --- download and verification -------------------------------------------------------------------
// The delay of a background download for this computer's school (order in the region table ×
// maximum / 18; otherwise from the name's code points; without a name, from the clock).
std::chrono::milliseconds getDelayByRegion(App& app, std::chrono::milliseconds maximum);
std::chrono::milliseconds delayForSchoolName(std::string_view schoolName, std::chrono::milliseconds maximum);

// GET into `target` (300 s for the whole transfer); another status than 200 gives
// "다운로드 서버 에러 (HTTP %d)".
Status downloadFile(const std::string& url, const std::filesystem::path& target);
// The first word of the checksum file (30 s).
Result<std::string> fetchExpectedChecksum(const std::string& url);
// 64 lower-case hexadecimal digits.
Result<std::string> computeSHA256(const std::filesystem::path& file);
// The file's digest when it matches the published one (letter case ignored); else the mismatch.
Result<std::string> verifyDownloadedFile(const std::filesystem::path& file, const std::string& checksumUrl);

// Downloads, verifies and records a newer version (background kind: after the regional delay, then
// "update:ready"; start-up kind: installs at once). Runs on the caller's thread.
void performUpdateDownload(App& app, const std::string& installerUrl, const std::string& checksumUrl,
                           const std::string& version, bool background, const UpdateTimings& timings = {});
// The manual kind: every failure ends in one "update:error", success in "update:ready".
void performUpdateDownloadManual(App& app, const std::string& installerUrl, const std::string& checksumUrl,
                                 const std::string& version);

// --- hand-over -----------------------------------------------------------------------------------
// Starts the hand-over script for the recorded, verified installer and quits the program. Fails
// (and quits nothing) without a recorded installer or when the installer changed since verification.
Status ApplyUpdate(App& app, const UpdateTimings& timings = {});

// The hand-over script's text: fixed, with every path and the process id passed as arguments.
std::string handOverScript();

}  // namespace mv
