// The sync service's update files, as a route group on a LoopbackServer: the manifest
// ("/api/update/teacher/latest"), the installers and their checksum files under
// "/api/update/teacher/files/" (or, redirected, "/api/update/teacher/mirror/"), and the manual-download
// address "/api/update/teacher/download".
// A test publishes a version (the manifest then points at this server) and picks the variants a real
// host shows: a disabled server (503), nothing published (404, or 403 with "NoSuchKey"), checksums in
// capitals, empty or wrong, and a slow body.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace mv::test {

class FakeUpdateHost {
public:
    enum class ChecksumForm { Lower, Capitals, Empty, WhiteSpace, Wrong, Missing };

    // The manifest names `version`, an installer holding `installer` and its checksum file.
    void publish(const std::string& version, std::string installer);
    // Replaces the manifest's answer with a fixed one (status and body), for the error variants.
    void answerManifest(int status, std::string body);
    // A manifest of our own making (its addresses as given).
    void setManifest(nlohmann::json manifest);
    void setChecksumForm(ChecksumForm form);
    void setInstallerStatus(int status);
    // Answers the installer and checksum addresses with a redirect (302) to the same file under
    // "/api/update/teacher/mirror/" on `base` (e.g. another loopback address); empty: no redirect.
    void redirectFilesTo(std::string base);
    // Sends the installer in pieces of `piece` bytes with `pause` between them.
    void setSlowBody(std::size_t piece, std::chrono::milliseconds pause);

    // Installer downloads answered so far (any status).
    int installerRequests() const;

    std::string installerPath(const std::string& version) const;

    // Adds the routes to `server` (before it starts); this object must outlive it.
    void install(LoopbackServer& server);
    // POST "/__fake/update" with {"version", "installer", "checksum": "lower|capitals|empty|wrong",
    // "manifest_status", "manifest_body"}: the same settings over HTTP, for browser tests.
    void enableControlRoutes(LoopbackServer& server);

private:
    mutable std::mutex mu_;
    LoopbackServer* server_ = nullptr;
    std::optional<nlohmann::json> manifest_;
    std::string version_;
    std::string installer_;
    std::optional<std::pair<int, std::string>> manifestAnswer_;
    ChecksumForm checksum_ = ChecksumForm::Lower;
    int installerStatus_ = 200;
    std::size_t piece_ = 0;
    std::chrono::milliseconds pause_{0};
    int installerRequests_ = 0;
    std::string redirectBase_;
};

}  // namespace mv::test
