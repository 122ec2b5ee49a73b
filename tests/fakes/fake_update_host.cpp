/*
 * Acts as an update server whose answers are worked out at request time from settings a test can
 * change while it runs. Setters and handlers share one mutex, and a handler builds its answer
 * under it, so one request never mixes old and new settings. The manifest comes from a fixed
 * answer, else a given JSON document, else the published version, else it is a 404. File requests
 * may first be redirected to mirror paths, which the same handlers serve. The control route calls
 * the same setters over HTTP.
 */
#include "fakes/fake_update_host.hpp"

#include <algorithm>
#include <thread>

#include "util/password.hpp"

namespace mv::test {

using Json = nlohmann::json;

namespace {

std::string upper(std::string s) {
    // The unsigned char parameter matters: std::toupper is undefined for the negative values a
    // plain char can hold.
    std::ranges::transform(s, s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

}  // namespace

// Clears both manifest overrides, because the manifest handler checks them before version_ and
// they would hide the new version. The checksum form, installer status, slow body and redirect
// stay as set. An empty version means nothing is published.
void FakeUpdateHost::publish(const std::string& version, std::string installer) {
    std::lock_guard lock(mu_);
    version_ = version;
    installer_ = std::move(installer);
    manifest_.reset();
    manifestAnswer_.reset();
}

void FakeUpdateHost::answerManifest(int status, std::string body) {
    std::lock_guard lock(mu_);
    // Leaves manifest_ in place but hidden; this answer wins until publish or setManifest clears
    // it.
    manifestAnswer_ = std::pair{status, std::move(body)};
}

void FakeUpdateHost::setManifest(Json manifest) {
    std::lock_guard lock(mu_);
    manifest_ = std::move(manifest);
    manifestAnswer_.reset();
}

void FakeUpdateHost::setChecksumForm(ChecksumForm form) {
    std::lock_guard lock(mu_);
    checksum_ = form;
}

void FakeUpdateHost::setInstallerStatus(int status) {
    std::lock_guard lock(mu_);
    installerStatus_ = status;
}

// A piece of 0 turns slow sending off, and the pause is then ignored.
void FakeUpdateHost::setSlowBody(std::size_t piece, std::chrono::milliseconds pause) {
    std::lock_guard lock(mu_);
    piece_ = piece;
    pause_ = pause;
}

void FakeUpdateHost::redirectFilesTo(std::string base) {
    std::lock_guard lock(mu_);
    redirectBase_ = std::move(base);
}

int FakeUpdateHost::installerRequests() const {
    std::lock_guard lock(mu_);
    return installerRequests_;
}

std::string FakeUpdateHost::installerPath(const std::string& version) const {
    return "/api/update/teacher/files/marovinta-teacher-setup-" + version + ".exe";
}

void FakeUpdateHost::install(LoopbackServer& server) {
    // Kept for baseUrl(), which is asked on each manifest request because the port is not known
    // until the server has started.
    server_ = &server;
    server.http().Get("/api/update/teacher/latest", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        if (manifestAnswer_) {
            res.status = manifestAnswer_->first;
            res.set_content(manifestAnswer_->second, "application/json");
            return;
        }
        if (manifest_) {
            res.set_content(manifest_->dump(), "application/json");
            return;
        }
        if (version_.empty()) {
            res.status = 404;
            res.set_content(R"({"error":"no update published"})", "application/json");
            return;
        }
        // For version 1.2.0 the path ends in "marovinta-teacher-setup-1.2.0.exe", and the checksum
        // address adds ".sha256" to it.
        const std::string installer = server_->baseUrl() + installerPath(version_);
        res.set_content(Json{{"app", "pellarine"},
                             {"version", version_},
                             {"published_at", "2026-12-01T09:00:00Z"},
                             {"installer_url", installer},
                             {"checksum_url", installer + ".sha256"},
                             {"notes", "개선 사항"}}
                            .dump(),
                        "application/json");
    });
    // With a redirect set, a file asked for under "files/" is sent on to the mirror (under mu_).
    const auto redirected = [this](const httplib::Request& req, httplib::Response& res) {
        // Returns true once it has written the answer, and the caller must then return. Mirror
        // paths don't have this prefix, so a redirect back to this same host ends after one hop;
        // the manual-download address is never redirected. The callers already hold mu_, which is
        // not recursive, so this must not lock it.
        constexpr std::string_view kFiles = "/api/update/teacher/files/";
        if (redirectBase_.empty() || !req.path.starts_with(kFiles)) return false;
        res.set_redirect(redirectBase_ + "/api/update/teacher/mirror/" + req.path.substr(kFiles.size()), 302);
        return true;
    };
    // The file name is not compared with the published version: any name ending in ".sha256" gets
    // the checksum of the current installer.
    server.http().Get(R"(/api/update/teacher/(?:files|mirror)/([^/]+)\.sha256)",
                      [this, redirected](const httplib::Request& req, httplib::Response& res) {
                          std::lock_guard lock(mu_);
                          if (redirected(req, res)) return;
                          const std::string digest = password::sha256Hex(installer_);
                          switch (checksum_) {
                          case ChecksumForm::Lower:
                              // Digest, two spaces and a name, the layout sha256sum writes. The
                              // name has no version in it, so it differs from the file that was
                              // asked for.
                              res.set_content(digest + "  marovinta-teacher-setup.exe\n", "text/plain");
                              break;
                          case ChecksumForm::Capitals:
                              res.set_content(upper(digest) + "\n", "text/plain");
                              break;
                          case ChecksumForm::Empty:
                              res.set_content("", "text/plain");
                              break;
                          case ChecksumForm::WhiteSpace:
                              // Unlike Empty, this body has bytes in it, but nothing is left after
                              // trimming.
                              res.set_content(" \n\t \n", "text/plain");
                              break;
                          case ChecksumForm::Wrong:
                              // A well-formed digest of other bytes, so it passes a check of its
                              // format and fails only when compared with the download.
                              res.set_content(password::sha256Hex("something else") + "\n", "text/plain");
                              break;
                          case ChecksumForm::Missing:
                              res.status = 404;
                              res.set_content("<Error><Code>NoSuchKey</Code></Error>", "application/xml");
                              break;
                          }
                      });
    const auto serveInstaller = [this, redirected](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        if (redirected(req, res)) return;
        // Counted after the redirect check, so a download that is redirected to this host's own
        // mirror counts once, and before the status check, so failed downloads count too.
        ++installerRequests_;
        if (installerStatus_ != 200 || version_.empty()) {
            // A status set by the test goes first: 503 stays 503 with nothing published, while the
            // default 200 then turns into 404.
            res.status = installerStatus_ != 200 ? installerStatus_ : 404;
            res.set_content("<Error><Code>NoSuchKey</Code></Error>", "application/xml");
            return;
        }
        if (piece_ == 0) {
            res.set_content(installer_, "application/octet-stream");
            return;
        }
        // httplib calls the provider after this handler has returned and released mu_. The shared
        // copy keeps the bytes alive and unchanged if a test publishes again in the middle of a
        // download; piece and pause are copied for the same reason.
        auto body = std::make_shared<std::string>(installer_);
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body, piece = piece_, pause = pause_](std::size_t offset, std::size_t length,
                                                                        httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(pause);
                                     // With a piece of 4 and a 10-byte installer, the calls at
                                     // offsets 0, 4 and 8 send 4, 4 and 2 bytes, each after a
                                     // pause.
                                     const std::size_t n = std::min({piece, length, body->size() - offset});
                                     return sink.write(body->data() + offset, n);
                                 });
    };
    server.http().Get(R"(/api/update/teacher/(?:files|mirror)/[^/]+\.exe)", serveInstaller);
    server.http().Get("/api/update/teacher/download", serveInstaller);
}

// The setters called here lock mu_ themselves, so this handler must not hold it.
void FakeUpdateHost::enableControlRoutes(LoopbackServer& server) {
    server.http().Post("/__fake/update", [this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object()) {
            res.status = 400;
            return;
        }
        // Has to come before answerManifest below, since publish clears the fixed answer.
        publish(body.value("version", ""), body.value("installer", "#!/bin/sh\nexit 0\n"));
        // Set on every call, so leaving "checksum" out puts the form back to Lower, as does a word
        // not listed here.
        const std::string form = body.value("checksum", "lower");
        setChecksumForm(form == "capitals" ? ChecksumForm::Capitals
                        : form == "empty"  ? ChecksumForm::Empty
                        : form == "wrong"  ? ChecksumForm::Wrong
                                           : ChecksumForm::Lower);
        if (body.contains("manifest_status"))
            answerManifest(body.value("manifest_status", 200), body.value("manifest_body", ""));
        res.set_content("{}", "application/json");
    });
}

}  // namespace mv::test
