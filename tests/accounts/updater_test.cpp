// The self-update against a fake update host on 127.0.0.1: version rules, the manifest's answers and
// their log lines, checksum forms, the download of one version at a time, the events of the manual
// check and the refusal to hand over an installer that changed after verification.
#include "accounts/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/services/endpoints.hpp"
#include "core/startup/app.hpp"
#include "core/startup/log_ring.hpp"
#include "fakes/fake_sync_service.hpp"
#include "fakes/fake_update_host.hpp"
#include "fakes/loopback_server.hpp"
#include "platform/shell.hpp"
#include "support/scoped_env_var.hpp"
#include "support/temp_home.hpp"
#include "util/log.hpp"
#include "util/password.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

using ScopedEnv = test::ScopedEnvVar;

// Records the events the page would receive.
class EventShell final : public platform::Shell {
public:
    void emit(std::string_view event, const Json& payload) override {
        // The racing test below emits from two threads at once, so the list is guarded. The notify
        // wakes a waitFor that is already waiting.
        std::lock_guard lock(mu_);
        events_.emplace_back(std::string(event), payload);
        cv_.notify_all();
    }
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override { ++quits; }
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions&) override { return {}; }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions&) override { return {}; }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view target) override {
        opened.emplace_back(target);
        return {};
    }

    // Waits until an event named `name` arrived; the names of all events so far.
    std::vector<std::string> waitFor(const std::string& name, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mu_);
        // The list is tested before any waiting, so an event that came earlier returns at once.
        // Running out of time is not reported: the caller just gets the names so far. Tests use
        // that with a short limit to show that an event did not come.
        cv_.wait_for(lock, limit, [&] {
            return std::ranges::any_of(events_, [&](const auto& e) { return e.first == name; });
        });
        std::vector<std::string> names;
        for (const auto& e : events_) names.push_back(e.first);
        return names;
    }
    // Gives the payload of the first event with that name, or JSON null if there is none. It does
    // not wait, so the event must have been emitted before the call.
    Json payloadOf(const std::string& name) {
        std::lock_guard lock(mu_);
        for (const auto& e : events_)
            if (e.first == name) return e.second;
        return nullptr;
    }

    std::atomic<int> quits = 0;
    std::vector<std::string> opened;

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::pair<std::string, Json>> events_;
};

// Binary mode keeps the bytes as they are. A file that can't be opened reads as an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Updater : public testing::Test {
protected:
    // The log ring has to be in place before newLogs can find anything, and the app needs the
    // shell as its context before an update call emits events.
    void SetUp() override {
        installLogRing();
        host.install(server);
        test::startServing(server);
        app.ctx = &shell;
    }

    std::string manifestUrl() const { return server.baseUrl() + kUpdateManifestPath; }
    std::string installerUrl(const std::string& version) const {
        return server.baseUrl() + host.installerPath(version);
    }
    // The checksum lies beside the installer, at the same address with .sha256 added.
    std::string checksumUrl(const std::string& version) const { return installerUrl(version) + ".sha256"; }

    // Log lines written since the last call.
    std::string newLogs() {
        const std::string all = getRecentLogs();
        const auto at = all.rfind(mark_);
        // Without an earlier mark, or when the ring no longer holds it, the whole log is returned.
        // Numbering restarts with each fixture, so the same mark may stand in the log twice. The
        // search from the end takes the latest.
        std::string fresh = mark_.empty() || at == std::string::npos ? all : all.substr(at + mark_.size());
        // The log was read before this mark is written, so the mark is not part of the text
        // returned now. It is where the next call starts. Tests therefore call newLogs once before
        // the step they look at and drop the result.
        mark_ = "[test mark " + std::to_string(++marks_) + "]";
        logLine("{}", mark_);
        return fresh;
    }

    test::TempHome home;
    ScopedEnv loopback{"MAROVINTA_ALLOW_LOOPBACK_HTTP", "1"};
    test::LoopbackServer server;
    test::FakeUpdateHost host;
    EventShell shell;
    // Declared after shell, so the app is destroyed first and its context pointer stays valid for
    // its whole life.
    App app;
    // Tests that look up a manifest through a check set this to the fake server in their own
    // scope. Tests that call the download directly pass full addresses instead.
    ScopedEnv forceSync{"FORCE_SYNC_URL", ""};
    std::string mark_;
    int marks_ = 0;
};

TEST(UpdateVersions, CompareNumericallyAndReadPreReleaseFormsAsZero) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // A part that is not a plain number counts as zero, so v1.0.23-beta reads as 1.0.0 and is not
    // newer than v1.0.22. One leading v is dropped: in vv1.0.24 the rest "v1" is no number, which
    // gives 0.0.24. Parts left out are zero, so "2" is 2.0.0. As text, "10" would sort before "9",
    // which the first two cases rule out.
    for (const Case c : {Case{"v1.0.10", "v1.0.9", true}, Case{"v1.0.9", "v1.0.10", false},
                         Case{"v1.0.24", "v1.0.23", true}, Case{"v1.1.0", "v1.0.23", true}, Case{"2", "v1.0.23", true},
                         Case{"v1.0.23", "v1.0.23", false}, Case{"1.0.23", "v1.0.23", false},
                         Case{"v1.0.23-beta", "v1.0.22", false}, Case{"v1.0.24-rc1", "v1.0.23", false},
                         Case{"v1.2", "v1.1.9", true}, Case{"vv1.0.24", "v1.0.23", false}, Case{"", "v0.0.0", false}}) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(semverIsNewer(c.a, c.b), c.newer);
    }
    EXPECT_EQ(parseSemver("1.0.23-beta"), (Semver{1, 0, 0}));
    EXPECT_EQ(parseSemver("v1.2"), (Semver{1, 2, 0}));
    EXPECT_EQ(parseSemver("v3.4.5.6"), (Semver{3, 4, 5}));
}

TEST(UpdateVersions, AutomaticChecksWaitEightSecondsAndThreeHours) {
    // Built without arguments, so these are the values a caller gets for each field it does not
    // set. The tests below pass zero for the delay they would otherwise have to sit through.
    const UpdateTimings timings;
    EXPECT_EQ(timings.checkDelay, 8s);
    EXPECT_EQ(timings.periodicInterval, 3h);
    EXPECT_EQ(timings.maxRegionDelay, 30min);
    EXPECT_EQ(timings.quitDelay, 1s);
}

TEST(UpdateVersions, OnlyLettersDigitsDotsAndDashesMakeAValidVersion) {
    // Empty text passes, so this check alone does not show that a version is present.
    for (const char* ok : {"v1.0.24", "1.0.24-beta.2", "", "V2"}) EXPECT_TRUE(isValidUpdateVersion(ok)) << ok;
    // The version becomes part of the installer's file name, so separators, quotes, blanks and
    // line ends must not get in. Even a trailing line break after an otherwise good version is
    // refused.
    for (const char* bad : {"v1.0.24/../../x", "v1.0.24\\x", "v1.0'24", "v1.0.24\"", "v1 .0", "버전1", "v1.0.24\n",
                            "v1_0"})
        EXPECT_FALSE(isValidUpdateVersion(bad)) << bad;
}

TEST(UpdateAddresses, HttpsOnlyExceptLoopbackWhenTheEnvironmentAllowsIt) {
    struct Case {
        const char* url;
        bool withoutEnv;
        bool withEnv;
    };
    for (const Case c : {Case{"https://update.example/x", true, true}, Case{"HTTPS://update.example/x", true, true},
                         Case{"http://update.example/x", false, false}, Case{"http://127.0.0.1:5301/x", false, true},
                         Case{"http://localhost:1/x", false, true}, Case{"http://[::1]:1/x", false, true},
                         Case{"http://127.0.0.1@evil.example/x", false, false},
                         Case{"http://127.0.0.1.evil.example/x", false, false}, Case{"ftp://update.example/x", false, false},
                         Case{"", false, false}, Case{"https://", false, false}}) {
        SCOPED_TRACE(c.url);
        {
            // The inner block ends this override before the next one sets the same variable.
            ScopedEnv off("MAROVINTA_ALLOW_LOOPBACK_HTTP", "");
            EXPECT_EQ(static_cast<bool>(checkUpdateAddress(c.url)), c.withoutEnv);
        }
        ScopedEnv on("MAROVINTA_ALLOW_LOOPBACK_HTTP", "1");
        EXPECT_EQ(static_cast<bool>(checkUpdateAddress(c.url)), c.withEnv);
    }
}

TEST(UpdateRegionDelay, FirstRegionWordOfTheTableDecides) {
    const auto max = std::chrono::milliseconds(30min);
    struct Case {
        const char* school;
        std::chrono::seconds delay;
    };
    // The maximum is 1800 s, and these delays are multiples of 100 s, from 100 s for 서울 to 1700 s
    // for 제주. A name with two regions gets the delay of one, not a sum: 경기인천 waits 200 s, as 경기
    // does.
    for (const Case c : {Case{"서울가람초등학교", 100s}, Case{"부산경남중학교", 1300s}, Case{"경기인천고등학교", 200s},
                         Case{"제주한라초등학교", 1700s}, Case{"세종나래초", 800s}}) {
        SCOPED_TRACE(c.school);
        EXPECT_EQ(delayForSchoolName(c.school, max), c.delay);
    }
}

TEST(UpdateRegionDelay, NameWithoutRegionUsesItsCodePointSum) {
    const auto max = std::chrono::milliseconds(30min);
    // "가" is U+AC00 = 44032 → 2 × 180 s; "AB" is 65 + 66 = 131 → 1 × 180 s.
    EXPECT_EQ(delayForSchoolName("가", max), 360s);
    // In these three cases the factor equals the last digit of the sum, and 180 s is a tenth of
    // the 30 minute maximum.
    EXPECT_EQ(delayForSchoolName("AB", max), 180s);
    // An invalid byte counts as U+FFFD (65533 → 3 × 180 s).
    EXPECT_EQ(delayForSchoolName("\xff", max), 540s);
    // The delay follows from the name alone, so a second call for the same school must give the
    // same value.
    EXPECT_EQ(delayForSchoolName("마로빈타학교", max), delayForSchoolName("마로빈타학교", max));
    EXPECT_LT(delayForSchoolName("마로빈타학교", max), max);
}

TEST(UpdateRegionDelay, WithoutSchoolNameStaysBelowTheMaximum) {
    test::TempHome home;
    App app;  // no store: no cached school login
    // No exact value is fixed for this case, so the test checks the bounds, and does so over
    // several calls. The maximum itself is excluded.
    for (int i = 0; i < 5; ++i) {
        const auto d = getDelayByRegion(app, 30min);
        EXPECT_GE(d.count(), 0);
        EXPECT_LT(d, 30min);
    }
}

TEST_F(Updater, ManifestAnswersGiveTheirErrorsAndLogLines) {
    // The error is the start of what the direct fetch returns, and the log is a piece of the line
    // that the automatic check writes. They can differ: the 403 answer with NoSuchKey keeps its
    // status in the error but is logged as "nothing published yet", like a 404.
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string error;  // start of the error text
        std::string log;
    };
    const std::vector<Case> cases = {
        {"disabled", 503, "maintenance", "HTTP 503: maintenance", "업데이트 서버가 비활성화되어 있습니다 (503)"},
        {"not published", 404, "none", "HTTP 404: none", "아직 게시된 업데이트가 없습니다 (404)"},
        {"bucket without the key", 403, "<Error><Code>NoSuchKey</Code></Error>",
         "manifest download failed (HTTP 403): <Error><Code>NoSuchKey", "아직 게시된 업데이트가 없습니다 (404)"},
        {"other", 500, "oops", "manifest download failed (HTTP 500): oops", "업데이트 매니페스트 조회 실패: manifest"},
        {"bad version", 200, R"({"version":"v1.0.24/../x","installer_url":"https://a/b","checksum_url":"https://a/c"})",
         "업데이트 매니페스트 형식이 올바르지 않습니다.", "업데이트 매니페스트 조회 실패: 업데이트 매니페스트 형식이"},
        {"quote in version", 200, R"({"version":"v1.0.24'","installer_url":"https://a/b","checksum_url":"https://a/c"})",
         "업데이트 매니페스트 형식이 올바르지 않습니다.", "업데이트 매니페스트 조회 실패"},
        {"not JSON", 200, "<html>", "update manifest", "업데이트 매니페스트 조회 실패"},
    };
    // Sends the automatic check to the same fake manifest that the direct fetch below reads.
    ScopedEnv sync("FORCE_SYNC_URL", server.baseUrl());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.answerManifest(c.status, c.body);
        const auto manifest = fetchUpdateManifest(manifestUrl(), kServiceUserAgent);
        ASSERT_FALSE(manifest);
        EXPECT_TRUE(manifest.error().message.starts_with(c.error)) << manifest.error().message;
        // Drops the lines of the fetch above and of earlier cases, so the next assertion sees only
        // what the check writes.
        newLogs();
        CheckForUpdateWithDelay(app, false, {.checkDelay = 0ms});
        EXPECT_NE(newLogs().find(c.log), std::string::npos);
    }
    EXPECT_EQ(host.installerRequests(), 0);
    // Covers the requests of both the direct fetch and the check. A request without the header
    // makes at() throw, which fails the test as well.
    for (const auto& r : server.requests()) {
        if (r.path == kUpdateManifestPath) {
            EXPECT_EQ(r.headers.at("User-Agent"), "marovinta-pellarine/v1.0.23");
        }
    }
}

TEST_F(Updater, AutomaticCheckSkipsIncompleteAndCurrentManifests) {
    ScopedEnv sync("FORCE_SYNC_URL", server.baseUrl());
    // The version is newer, but checksum_url is missing. The manifest must be refused before any
    // download, as the installer could not be verified.
    host.setManifest(Json{{"version", "v1.0.24"}, {"installer_url", installerUrl("v1.0.24")}});
    newLogs();
    CheckForUpdateWithDelay(app, false, {.checkDelay = 0ms});
    EXPECT_NE(newLogs().find("[Updater] 업데이트 매니페스트 형식이 올바르지 않습니다."), std::string::npos);
    // The published version equals the running one, so the check ends with a log line and the
    // installer is not requested.
    host.publish("v1.0.23", "same");
    CheckForUpdateWithDelay(app, true, {.checkDelay = 0ms});
    EXPECT_NE(newLogs().find("[Updater] 최신 버전 사용 중: v1.0.23"), std::string::npos);
    EXPECT_EQ(host.installerRequests(), 0);
}

TEST_F(Updater, ChecksumFormsAndTheirErrors) {
    const fs::path file = home.tmp() / "setup.bin";
    fs::create_directories(home.tmp());
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the file is hashed.
    std::ofstream(file) << "installer bytes";
    host.publish("v1.0.24", "installer bytes");
    using Form = test::FakeUpdateHost::ChecksumForm;
    struct Case {
        Form form;
        std::string error;  // empty: verifies
    };
    // The file is the same each time and only the form of the published checksum changes. Capitals
    // must verify like small letters. An empty or blank checksum file is a format error, not a
    // mismatch.
    for (const Case& c : {Case{Form::Lower, ""}, Case{Form::Capitals, ""},
                          Case{Form::Empty, "checksum 파일 형식이 올바르지 않습니다"},
                          Case{Form::WhiteSpace, "checksum 파일 형식이 올바르지 않습니다"},
                          Case{Form::Wrong, "checksum mismatch: expected " + password::sha256Hex("something else") +
                                                " got " + password::sha256Hex("installer bytes")},
                          Case{Form::Missing, "checksum 다운로드 실패 (HTTP 404)"}}) {
        SCOPED_TRACE(c.error);
        host.setChecksumForm(c.form);
        const auto verified = verifyDownloadedFile(file, checksumUrl("v1.0.24"));
        if (c.error.empty()) {
            ASSERT_TRUE(verified) << verified.error().message;
            // The hash comes back in the form sha256Hex gives, also when the host published it in
            // capitals.
            EXPECT_EQ(*verified, password::sha256Hex("installer bytes"));
        } else {
            ASSERT_FALSE(verified);
            EXPECT_EQ(verified.error().message, c.error);
        }
    }
    EXPECT_EQ(*computeSHA256(file), password::sha256Hex("installer bytes"));
}

TEST_F(Updater, DownloadsRefusePlainHttpToOtherHostsAndReportTheStatus) {
    const fs::path target = home.tmp() / "x.bin";
    fs::create_directories(home.tmp());
    // The loopback exception is on in this fixture, but it does not cover other hosts, so the
    // plain http address is still refused.
    EXPECT_FALSE(downloadFile("http://update.example/x", target));
    EXPECT_FALSE(fetchExpectedChecksum("http://update.example/x"));
    host.publish("v1.0.24", "abc");
    host.setInstallerStatus(404);
    const auto failed = downloadFile(installerUrl("v1.0.24"), target);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "다운로드 서버 에러 (HTTP 404)");
    // The body of an error answer must not be left behind as if it were the installer.
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(Updater, RedirectsAreFollowedOnlyToAddressesTheFirstMayHave) {
    struct Case {
        std::string mirror;  // where the host sends the installer and checksum
        bool verified;
    };
    const Case cases[] = {
        {server.baseUrl(), true},
        // Another loopback address is not one the update rule lets through: refused at the second hop.
        {"http://127.0.0.2:" + std::to_string(server.port()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mirror);
        // Each case needs an app without a recorded version. With v1.0.24 recorded by the first
        // case, the second would reuse that file and never reach the redirect.
        App fresh;
        EventShell events;
        fresh.ctx = &events;
        host.publish("v1.0.24", "#!/bin/sh\nexit 0\n");
        host.redirectFilesTo(c.mirror);
        server.clearRequests();
        // The fake's count runs on from the first case, so the refused case is compared with this
        // value instead of zero.
        const int served = host.installerRequests();
        performUpdateDownloadManual(fresh, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24");
        if (c.verified) {
            EXPECT_EQ(events.waitFor("update:ready"), (std::vector<std::string>{"update:downloading", "update:ready"}));
            EXPECT_EQ(readAll(fresh.state().downloadedInstallerPath), "#!/bin/sh\nexit 0\n");
            continue;
        }
        EXPECT_EQ(events.waitFor("update:error"), (std::vector<std::string>{"update:downloading", "update:error"}));
        EXPECT_EQ(events.payloadOf("update:error"), (Json{{"error", "다운로드 실패: 업데이트 주소가 https가 아닙니다"}}));
        // A refused redirect records neither path nor version, so there is nothing that
        // ApplyUpdate could hand over.
        EXPECT_EQ(fresh.state().downloadedInstallerPath, "");
        EXPECT_EQ(fresh.state().downloadedVersion, "");
        EXPECT_EQ(host.installerRequests(), served);
        // The checksum's redirect is judged the same way.
        const auto checksum = fetchExpectedChecksum(checksumUrl("v1.0.24"));
        ASSERT_FALSE(checksum);
        EXPECT_EQ(checksum.error().message, "업데이트 주소가 https가 아닙니다");
        // The refusal has to come before the second request is sent, so no mirror path may show up
        // at the server.
        for (const auto& request : server.requests()) EXPECT_FALSE(request.path.starts_with("/api/update/teacher/mirror/"));
    }
}

TEST_F(Updater, ManualCheckEventsForEachOutcome) {
    ScopedEnv sync("FORCE_SYNC_URL", server.baseUrl());

    // A failed lookup ends the manual check with an event for the page, where the automatic check
    // above is tested by its log line. No download event may come in between.
    host.answerManifest(503, "off");
    CheckForUpdateManual(app);
    EXPECT_EQ(shell.waitFor("update:error"), (std::vector<std::string>{"update:checking", "update:error"}));
    const std::string error = shell.payloadOf("update:error").value("error", "");
    EXPECT_TRUE(error.starts_with("조회 실패: ")) << error;
    EXPECT_NE(error.find("HTTP 503"), std::string::npos);
}

TEST_F(Updater, ManualCheckWithTheSameVersionSaysLatest) {
    ScopedEnv sync("FORCE_SYNC_URL", server.baseUrl());
    host.publish("v1.0.23", "same");
    CheckForUpdateManual(app);
    // The comparison of the whole list also shows that no download was started for the version
    // already running.
    EXPECT_EQ(shell.waitFor("update:latest"), (std::vector<std::string>{"update:checking", "update:latest"}));
    EXPECT_EQ(shell.payloadOf("update:latest"), (Json{{"version", "v1.0.23"}}));
}

TEST_F(Updater, ManualDownloadWithWrongChecksumLeavesNothing) {
    host.publish("v1.0.24", "installer");
    host.setChecksumForm(test::FakeUpdateHost::ChecksumForm::Wrong);
    // Called directly, past the manifest lookup, so the events start with downloading and not with
    // checking.
    performUpdateDownloadManual(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24");
    EXPECT_EQ(shell.waitFor("update:error"), (std::vector<std::string>{"update:downloading", "update:error"}));
    EXPECT_TRUE(shell.payloadOf("update:error").value("error", "").starts_with("검증 실패: checksum mismatch"));
    // The path is recorded only for a verified file, so after a mismatch it is still empty.
    EXPECT_EQ(app.state().downloadedInstallerPath, "");
    // Nothing of the download stays in the temporary folder.
    for (const auto& entry : fs::directory_iterator(home.tmp()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("marovinta_update_")) << entry.path();
}

TEST_F(Updater, ManualDownloadOfAMissingInstallerSaysDownloadFailed) {
    host.publish("v1.0.24", "installer");
    host.setInstallerStatus(404);
    performUpdateDownloadManual(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24");
    // Read without a wait: the error event has been emitted by the time the call returns.
    EXPECT_EQ(shell.payloadOf("update:error"), (Json{{"error", "다운로드 실패: 다운로드 서버 에러 (HTTP 404)"}}));
    // The manual check does not test the addresses first: an empty one fails the download.
    performUpdateDownloadManual(app, "", checksumUrl("v1.0.24"), "v1.0.24");
    EXPECT_TRUE(app.state().downloadedVersion.empty());
}

TEST_F(Updater, BackgroundDownloadOf404EmitsNothingAfterDownloading) {
    host.publish("v1.0.24", "installer");
    host.setInstallerStatus(404);
    newLogs();
    performUpdateDownload(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24", true,
                          {.maxRegionDelay = 0ms});
    EXPECT_NE(newLogs().find("[Updater] 다운로드 실패: 다운로드 서버 에러 (HTTP 404)"), std::string::npos);
    // The update:ready event must not come, so the wait runs its full 100 ms and returns what
    // there is. The list also shows that the background download emits no update:error, unlike the
    // manual one, and leaves the failure to the log.
    EXPECT_EQ(shell.waitFor("update:ready", 100ms), (std::vector<std::string>{"update:downloading"}));
}

TEST_F(Updater, VerifiedDownloadIsPrivateNamedByVersionAndRecorded) {
    host.publish("v1.0.24", "#!/bin/sh\nexit 0\n");
    host.setChecksumForm(test::FakeUpdateHost::ChecksumForm::Capitals);
    performUpdateDownload(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24", true,
                          {.maxRegionDelay = 0ms});
    EXPECT_EQ(shell.waitFor("update:ready"), (std::vector<std::string>{"update:downloading", "update:ready"}));
    const AppState state = app.state();
    EXPECT_EQ(state.downloadedVersion, "v1.0.24");
    const fs::path installer = state.downloadedInstallerPath;
    EXPECT_EQ(installer.filename(), "marovinta_teacher_setup_v1.0.24");
    // The installer lies in a folder of its own directly under the temporary folder, so two levels
    // up is the temporary folder itself.
    EXPECT_EQ(installer.parent_path().parent_path(), home.tmp());
    struct stat folder {}, file {};
    ASSERT_EQ(::stat(installer.parent_path().c_str(), &folder), 0);
    ASSERT_EQ(::stat(installer.c_str(), &file), 0);
    // The mask drops the file type bits. 0700 leaves the folder and the file to their owner alone,
    // and the file needs its execute bit to be run later.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0777, 0700u);
    EXPECT_EQ(readAll(installer), "#!/bin/sh\nexit 0\n");
}

TEST_F(Updater, TwoChecksRacingForOneVersionDownloadOnce) {
    // 256 KiB sent in pieces of 16 KiB makes 16 pieces, and at 20 ms each the transfer takes about
    // 320 ms. That is long enough for the second call to fall into it.
    const std::string body(256 * 1024, 'x');
    host.publish("v1.0.24", body);
    host.setSlowBody(16 * 1024, 20ms);  // about 0.3 s in transfer
    std::thread first([&] {
        performUpdateDownload(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24", true,
                              {.maxRegionDelay = 0ms});
    });
    // The second starts while the first is in transfer.
    while (host.installerRequests() == 0) std::this_thread::sleep_for(5ms);
    performUpdateDownloadManual(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24");
    first.join();
    // Two calls but one request: the second must not start a transfer of its own for a version
    // that is already under way.
    EXPECT_EQ(host.installerRequests(), 1);
    const fs::path installer = app.state().downloadedInstallerPath;
    EXPECT_EQ(readAll(installer), body);

    // A later check of the recorded version uses the verified file as it is.
    performUpdateDownloadManual(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24");
    EXPECT_EQ(host.installerRequests(), 1);
    // The same path as before shows that the later call did not make a new folder or replace the
    // recorded file.
    EXPECT_EQ(app.state().downloadedInstallerPath, installer.string());
    EXPECT_EQ(readAll(installer), body);
}

TEST_F(Updater, FailedVerificationRemovesOnlyItsOwnFile) {
    host.publish("v1.0.24", "good");
    performUpdateDownload(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24", true,
                          {.maxRegionDelay = 0ms});
    const fs::path verified = app.state().downloadedInstallerPath;
    ASSERT_TRUE(fs::exists(verified));

    host.publish("v1.0.25", "bad");
    // Set only after v1.0.24 was verified, so just the download of v1.0.25 fails.
    host.setChecksumForm(test::FakeUpdateHost::ChecksumForm::Wrong);
    performUpdateDownload(app, installerUrl("v1.0.25"), checksumUrl("v1.0.25"), "v1.0.25", true,
                          {.maxRegionDelay = 0ms});
    // Cleaning up after v1.0.25 must leave the earlier installer on disk and recorded, so it can
    // still be applied.
    EXPECT_EQ(readAll(verified), "good");
    EXPECT_EQ(app.state().downloadedVersion, "v1.0.24");
}

TEST_F(Updater, ApplyUpdateNeedsARecordedInstaller) {
    const auto applied = ApplyUpdate(app);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, "다운로드된 업데이트 파일이 없습니다");
    // A refused call must not end the program.
    EXPECT_EQ(shell.quits, 0);
}

TEST_F(Updater, ApplyUpdateRefusesAnInstallerChangedAfterVerification) {
    host.publish("v1.0.24", "#!/bin/sh\nexit 0\n");
    performUpdateDownload(app, installerUrl("v1.0.24"), checksumUrl("v1.0.24"), "v1.0.24", true,
                          {.maxRegionDelay = 0ms});
    const fs::path installer = app.state().downloadedInstallerPath;
    ASSERT_FALSE(installer.empty());
    // Appending keeps the verified bytes and adds a line, so the file still exists and would run.
    // Only a new look at its content can tell the difference. The stream closes here, before
    // ApplyUpdate reads the file.
    std::ofstream(installer, std::ios::app) << "touch /tmp/owned\n";

    // With no delay before quitting, a quit that should not happen would show up within this test.
    const auto applied = ApplyUpdate(app, {.quitDelay = 0ms});
    ASSERT_FALSE(applied);
    EXPECT_NE(applied.error().message.find("검증 후 변경"), std::string::npos);
    // The refusal comes before the hand-over script is written beside the installer.
    EXPECT_FALSE(fs::exists(installer.parent_path() / "marovinta_update_v1.0.24.sh"));
    // Waits 200 ms for an event that must not come. The names returned are those of the earlier
    // download.
    EXPECT_EQ(shell.waitFor("update:restarting", 200ms), (std::vector<std::string>{"update:downloading", "update:ready"}));
    EXPECT_EQ(shell.quits, 0);
}

TEST(UpdateHandOver, ScriptTextHoldsNoPathOrProcessId) {
    const std::string script = handOverScript();
    EXPECT_TRUE(script.starts_with("#!/bin/sh\n"));
    EXPECT_NE(script.find("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART"), std::string::npos);
    EXPECT_NE(script.find("sleep 0.5"), std::string::npos);
    // The text must not depend on the process or its folders, so these values have to reach the
    // script some other way than by being written into it.
    EXPECT_EQ(script.find(std::to_string(::getpid())), std::string::npos);
    EXPECT_EQ(script.find("/tmp"), std::string::npos);
}

TEST(UpdateBrowser, OpenExternalUrlOpensOnlyWebAddresses) {
    EventShell shell;
    App app;
    app.ctx = &shell;
    // Plain http is accepted here, even for a loopback address and without the environment
    // variable that update addresses need.
    for (const char* ok : {"https://update.example/files/a.exe", "http://127.0.0.1:5301/x"})
        EXPECT_TRUE(OpenExternalURL(app, ok)) << ok;
    // A leading dash could be read as an option by the program that opens the address. The last
    // case starts like a good address and is refused for its line break.
    for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-x", "", "/usr/bin/xterm",
                            "https://a.example/\nb"})
        EXPECT_FALSE(OpenExternalURL(app, bad)) << bad;
    // The exact list shows that none of the refused addresses reached the shell.
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"https://update.example/files/a.exe", "http://127.0.0.1:5301/x"}));
}

}  // namespace
}  // namespace mv
