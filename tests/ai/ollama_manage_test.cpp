#include "ai/ollama_manage.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/ai_ops.hpp"
#include "ai/ollama_test_support.hpp"
#include "core/store/settings.hpp"
#include "core/store/store_fixture.hpp"
#include "fakes/fake_model_server.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using SystemClock = std::chrono::system_clock;

// Noon UTC on the 15th: the same month in every time zone.
SystemClock::time_point midMonth(int year, unsigned month) {
    // sys_days is midnight UTC, so the added 12 hours give noon.
    return std::chrono::sys_days(std::chrono::year(year) / std::chrono::month(month) / 15) + 12h;
}

// The size of the second model, 7700000000 bytes, does not fit in 32 bits, so a narrower size
// field would break the comparisons.
const LocalModelInfo kQwen{"qwen2.5:1.5b", 986061892, "2025-03-01T10:00:00+09:00"};
const LocalModelInfo kEeve{"eeve-korean:10.8b", 7700000000, "2025-02-11T08:00:00+09:00"};

std::vector<std::string> names(const std::vector<LocalModelInfo>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back(m.name);
    return out;
}

// Builds on the store fixture, which supplies the app and the temporary home, and adds a fake
// server and a private program folder.
class OllamaManage : public test::StoreTest {
protected:
    void SetUp() override {
        // Must come first, as the lines below use what the base class prepares.
        StoreTest::SetUp();
        server.start();
        bin = test::toolFolder(home.root() / "bin", {"winget"});
        // Replaces PATH instead of extending it, so an ollama or winget installed on the machine
        // cannot be found by the search.
        env.set("PATH", bin.string());
        env.set("OLLAMA_HOST", server.hostValue());
        env.set("OLLAMA_MODELS", models().string());
        env.set("FAKE_WINGET_LOG", wingetLog().string());
        env.unset("LOCALAPPDATA");
        env.unset("ProgramFiles");
        for (const char* knob : {"FAKE_WINGET_EXIT", "FAKE_WINGET_SOURCE", "FAKE_WINGET_INSTALL_TO",
                                 "FAKE_OLLAMA_SERVE", "FAKE_OLLAMA_PULL_FAIL"})
            env.unset(knob);
    }

    // create_symlink throws when the link already exists, so a test that may call this twice has
    // to check first.
    void installOllamaOnPath() { fs::create_symlink(test::testTool("ollama"), bin / "ollama"); }
    // Points the client at a port where nothing listens.
    void serverDown() { env.set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(test::unusedLoopbackPort())); }
    // The fake server runs all the time; "down" and "up" only change the address the client reads,
    // so recorded requests and models survive the switch.
    void serverUp() { env.set("OLLAMA_HOST", server.hostValue()); }

    fs::path models() const { return home.root() / "models"; }
    fs::path wingetLog() const { return home.root() / "winget.log"; }
    // What the stand-in "ollama" was asked to do, one argument per line, a blank line after each call.
    std::string ollamaCalls() const { return test::readFile(models() / "calls.log"); }

    std::string setting(const char* key) { return getAppSetting(app, key); }

    test::FakeModelServer server;
    test::ScopedEnv env;
    fs::path bin;
};

TEST_F(OllamaManage, FindsTheExecutableInTheDocumentedOrder) {
    const auto root = home.root() / "search";
    const auto earlier = root / "earlier";  // holds an "ollama" that is not executable: not a program
    fs::create_directories(earlier);
    std::ofstream(earlier / "ollama") << "text";
    const std::vector<fs::path> candidates{
        root / "path" / "ollama",
        root / "local" / "Programs" / "Ollama" / "ollama",
        root / "local" / "Ollama" / "ollama",
        home.home() / ".local" / "bin" / "ollama",
        root / "programs" / "Ollama" / "ollama",
    };
    for (const auto& c : candidates) {
        fs::create_directories(c.parent_path());
        std::ofstream(c) << "#!/bin/sh\n";
        fs::permissions(c, fs::perms::owner_all);
    }
    // The folder with the non-executable file stands first in PATH, so the search has to skip it
    // and go on to the next folder instead of stopping at the first matching name.
    env.set("PATH", earlier.string() + ":" + (root / "path").string());
    env.set("LOCALAPPDATA", (root / "local").string());
    env.set("ProgramFiles", (root / "programs").string());

    // All candidates exist at the start. Each round removes the winner, so the next round shows
    // which place ranks directly below it.
    for (const auto& winner : candidates) {
        const auto found = findOllamaPath();
        ASSERT_TRUE(found) << winner;
        EXPECT_EQ(*found, winner);
        fs::remove(winner);
    }
    const auto none = findOllamaPath();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "ollama not found");

    // The Windows-style folders count only while their variables are set.
    for (const auto& c : {candidates[1], candidates[4]}) std::ofstream(c) << "x";
    env.unset("LOCALAPPDATA");
    // The files were recreated without execute permission, and this one is still found: in this
    // folder existence is enough, while a PATH entry must be executable.
    EXPECT_EQ(findOllamaPath().value_or(""), candidates[4]);
    env.unset("ProgramFiles");
    EXPECT_FALSE(findOllamaPath());
}

TEST_F(OllamaManage, CheckReportsInstalledAndRunningEachOnItsOwn) {
    const std::string path = (bin / "ollama").string();
    struct Case {
        bool installed;
        bool up;
        json status;
    };
    // The two flags are independent: a server may answer although no program is found. "path"
    // appears only with an installed program and "error" only without one.
    const Case cases[] = {
        {false, false, {{"installed", false}, {"running", false}, {"error", "ollama not found"}}},
        {false, true, {{"installed", false}, {"running", true}, {"error", "ollama not found"}}},
        {true, false, {{"installed", true}, {"running", false}, {"path", path}}},
        {true, true, {{"installed", true}, {"running", true}, {"path", path}}},
    };
    // The rows without the program must come first, because the link is never removed once it has
    // been made.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status.dump());
        if (c.installed && !fs::exists(bin / "ollama")) installOllamaOnPath();
        if (c.up) serverUp();
        else serverDown();
        EXPECT_EQ(json(CheckOllama()), c.status);
    }
}

TEST_F(OllamaManage, ModelListIsCachedForTheCalendarMonth) {
    server.setModels({kQwen, kEeve});
    // Nothing is stored yet, so this call asks the server and saves both the list and its month.
    EXPECT_EQ(names(GetLocalModelsDetail(app, midMonth(2025, 3))), (std::vector<std::string>{kQwen.name, kEeve.name}));
    EXPECT_EQ(server.requests("/api/tags").size(), 1u);
    EXPECT_EQ(setting(kOllamaTagsCacheMonthKey), "2025-03");
    EXPECT_EQ(json::parse(setting(kOllamaTagsCacheValueKey)), json(std::vector{kQwen, kEeve}));

    // Removed by another tool: still listed from the cache until the month turns.
    server.setModels({kQwen});
    // Ten days after 15 March is still March, so the old list is returned and the request count
    // stays at 1, even though the server now has one model.
    EXPECT_EQ(names(GetLocalModelsDetail(app, midMonth(2025, 3) + 10 * 24h)), names({kQwen, kEeve}));
    EXPECT_EQ(server.requests("/api/tags").size(), 1u);
    EXPECT_EQ(names(GetLocalModelsDetail(app, midMonth(2025, 4))), names({kQwen}));
    EXPECT_EQ(server.requests("/api/tags").size(), 2u);
    EXPECT_EQ(setting(kOllamaTagsCacheMonthKey), "2025-04");

    // A server with no models gives an empty list and leaves the last list stored.
    server.setModels({});
    EXPECT_TRUE(GetLocalModelsDetail(app, midMonth(2025, 5)).empty());
    // The month stays at April, so the empty answer is not cached and a later call in May would
    // ask again.
    EXPECT_EQ(setting(kOllamaTagsCacheMonthKey), "2025-04");
    EXPECT_EQ(json::parse(setting(kOllamaTagsCacheValueKey)), json(std::vector{kQwen}));

    // A server that cannot be asked, or answers with a failure or nonsense: the stored list of any month.
    serverDown();
    // The stored list is from April and the call is made for June: when the server gives no usable
    // answer, the age of the list no longer matters.
    EXPECT_EQ(names(GetLocalModelsDetail(app, midMonth(2025, 6))), names({kQwen}));
    serverUp();
    // Three answers that do arrive but cannot be used: not JSON, JSON of the wrong shape, and a
    // failure status. They must neither empty the result nor overwrite the stored list.
    for (const auto& script : {test::RouteScript{.body = "<html>busy</html>"}, test::RouteScript{.body = "{\"models\":7}"},
                               test::RouteScript{.status = 500}}) {
        server.script("/api/tags", script);
        EXPECT_EQ(names(GetLocalModelsDetail(app, midMonth(2025, 6))), names({kQwen}));
    }
    server.clearScripts();

    // With nothing stored, nothing to fall back on.
    ASSERT_TRUE(setAppSetting(app, kOllamaTagsCacheValueKey, ""));
    serverDown();
    // The failure still shows as an empty list, so a caller cannot tell it from a server without
    // models.
    EXPECT_TRUE(GetLocalModelsDetail(app, midMonth(2025, 6)).empty());
}

TEST_F(OllamaManage, DeletingAModelCountsUnknownAsRemovedAndClearsTheCacheMonth) {
    server.setModels({kQwen, kEeve});
    struct Case {
        const char* what;
        std::optional<test::RouteScript> script;
        bool up;
        bool removed;
        bool monthCleared;
    };
    // The order of the rows matters: the first deletes the model, so the same call in the second
    // meets a 404, which counts as removed. After a status 500 the model is reported as not
    // removed, yet the month is cleared because the server was reached. Only an unreachable server
    // leaves the month alone.
    const Case cases[] = {
        {"installed model", std::nullopt, true, true, true},
        {"unknown model (404)", std::nullopt, true, true, true},
        {"server failure", test::RouteScript{.status = 500}, true, false, true},
        {"server down", std::nullopt, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each row, or a month cleared by an earlier row would hide whether this one
        // clears it.
        ASSERT_TRUE(setAppSetting(app, kOllamaTagsCacheMonthKey, "2025-03"));
        server.clearScripts();
        if (c.script) server.script("/api/delete", *c.script);
        if (c.up) serverUp();
        else serverDown();
        EXPECT_EQ(DeleteLocalModel(app, kEeve.name), c.removed);
        EXPECT_EQ(setting(kOllamaTagsCacheMonthKey), c.monthCleared ? "" : "2025-03");
    }
    EXPECT_EQ(names(server.models()), names({kQwen}));
    // Entry 0 is the request of the first row, since the server records them in order.
    EXPECT_EQ(json::parse(server.requests("/api/delete").at(0).body), json({{"name", kEeve.name}}));
}

TEST_F(OllamaManage, PullRunsTheProgramWithTheNameAsOneArgument) {
    for (const char* name : {"qwen2.5:1.5b", "library/llama3.2:3b-instruct-q4_K_M", "hf.co/org/model:Q4_K_M", "a+b"})
        EXPECT_TRUE(isValidModelName(name)) << name;

    installOllamaOnPath();
    // Names with a leading dash could be read as options by the program. Spaces, line breaks,
    // quotes, shell characters and non-ASCII text are refused as well, and so is the empty name.
    for (const char* name : {"", "-h", "--insecure", "qwen2.5 1.5b", "모델", "x;touch y", "a\nb", "$(id)", "a'b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isValidModelName(name));
        EXPECT_EQ(json(PullModel(app, name)), json({{"success", false}, {"model", name}, {"error", "모델 이름이 올바르지 않습니다"}}));
    }
    EXPECT_EQ(ollamaCalls(), "") << "the program ran for a refused name";

    ASSERT_TRUE(setAppSetting(app, kOllamaTagsCacheMonthKey, "2025-03"));
    env.set("FAKE_OLLAMA_PULL_FAIL", "1");
    // The error joins a fixed prefix, the exit status and the program's full output, so the reason
    // given by ollama reaches the user.
    EXPECT_EQ(json(PullModel(app, "nosuch:1b")),
              json({{"success", false},
                    {"model", "nosuch:1b"},
                    {"error", "모델 다운로드 실패: exit status 1\npulling manifest\nError: pull model manifest: file does not exist\n"}}));
    // A failed pull changed no models, so the cached list stays valid; the successful one below
    // clears the month.
    EXPECT_EQ(setting(kOllamaTagsCacheMonthKey), "2025-03");

    env.unset("FAKE_OLLAMA_PULL_FAIL");
    EXPECT_EQ(json(PullModel(app, "qwen2.5:1.5b")), json({{"success", true}, {"model", "qwen2.5:1.5b"}}));
    EXPECT_EQ(setting(kOllamaTagsCacheMonthKey), "");
    EXPECT_EQ(names(test::readModelFile(models() / "models.json")), (std::vector<std::string>{"qwen2.5:1.5b"}));
    // Only the two valid names got this far. Each call shows exactly two arguments, "pull" and the
    // name, so nothing was split or added on the way.
    EXPECT_EQ(ollamaCalls(), "pull\nnosuch:1b\n\npull\nqwen2.5:1.5b\n\n");
}

TEST_F(OllamaManage, PullWithoutTheProgramSaysItIsNotInstalled) {
    // The name is valid, so the refusal can only come from the missing program.
    EXPECT_EQ(json(PullModel(app, "qwen2.5:1.5b")),
              json({{"success", false}, {"model", "qwen2.5:1.5b"}, {"error", "Ollama가 설치되어 있지 않습니다"}}));
}

TEST_F(OllamaManage, AutomaticUpgradeRunsAtMostOnceIn24Hours) {
    const auto now = midMonth(2025, 3);  // 2025-03-15T12:00:00Z
    struct Case {
        const char* stored;
        bool upgrades;
    };
    // Times are compared as instants, whatever their zone: 20:00+09:00 is 11:00Z, one hour back,
    // and 21:00+09:00 on the 14th is 12:00Z, exactly 24 hours back and therefore due. Text that is
    // no proper timestamp, such as a space instead of "T" or 30 February, counts as no earlier
    // check and lets the upgrade run.
    const Case cases[] = {
        {"", true},
        {"2025-03-14T13:00:00Z", false},       // 23 hours back
        {"2025-03-15T20:00:00+09:00", false},  // 1 hour back, written in another zone
        {"2025-03-15T11:59:59.5-00:00", false},
        {"2025-03-14T12:00:00Z", true},  // exactly 24 hours
        {"2025-03-14T21:00:00+09:00", true},
        {"yesterday", true},
        {"2025-03-14 13:00:00", true},
        {"2025-02-30T12:00:00Z", true},
        {"2025-03-16T12:00:00Z", true},  // ahead of the clock: not "less than 24 hours back"
    };
    installOllamaOnPath();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        fs::remove(wingetLog());
        ASSERT_TRUE(setAppSetting(app, kOllamaLastUpdateCheckKey, c.stored));
        maybeAutoUpdateOllama(app, now);
        if (c.upgrades) {
            EXPECT_EQ(test::readFile(wingetLog()),
                      "upgrade --id Ollama.Ollama --accept-source-agreements --accept-package-agreements --silent\n");
            // The time written reads back: an hour later nothing runs.
            fs::remove(wingetLog());
            maybeAutoUpdateOllama(app, now + 1h);
            EXPECT_FALSE(fs::exists(wingetLog()));
        } else {
            EXPECT_FALSE(fs::exists(wingetLog()));
            // A skipped run must leave the stored time untouched; moving it forward on every start
            // would put off the upgrade for as long as the app is opened daily.
            EXPECT_EQ(setting(kOllamaLastUpdateCheckKey), c.stored);
        }
    }
}

TEST_F(OllamaManage, AutomaticUpgradeNeedsTheServerButNotThePackageManager) {
    // Without an ollama program neither the upgrade nor the timestamp happens, so the check is not
    // used up before Ollama is installed.
    maybeAutoUpdateOllama(app, midMonth(2025, 3));
    EXPECT_FALSE(fs::exists(wingetLog()));
    EXPECT_EQ(setting(kOllamaLastUpdateCheckKey), "");

    installOllamaOnPath();
    fs::remove(bin / "winget");
    maybeAutoUpdateOllama(app, midMonth(2025, 3));
    // The time is stored although winget could not be started, so a machine without it does not
    // try again on each start but waits out the 24 hours.
    const std::string stamp = setting(kOllamaLastUpdateCheckKey);
    EXPECT_TRUE(stamp.starts_with("2025-03-15T")) << stamp;
}

TEST_F(OllamaManage, InstallGoesThroughThePackageManager) {
    const auto userBin = home.home() / ".local" / "bin";
    const std::string notFound = "cannot start winget: executable file not found in PATH";
    const std::string installLine =
        "install --id Ollama.Ollama --accept-source-agreements --accept-package-agreements --silent\n";

    // Without the package manager.
    fs::remove(bin / "winget");
    // The server of the fixture is up, yet "running" is false here and in the results below:
    // InstallOllama does not report the server's state. The line break at the end separates the
    // reason from the output, which is empty because nothing ran.
    EXPECT_EQ(json(InstallOllama()), json({{"installed", false}, {"running", false}, {"error", "설치 실패: " + notFound + "\n"}}));
    fs::create_symlink(test::testTool("winget"), bin / "winget");

    env.set("FAKE_WINGET_EXIT", "1");
    EXPECT_EQ(json(InstallOllama()),
              json({{"installed", false},
                    {"running", false},
                    {"error", "설치 실패: exit status 1\nFound Ollama [Ollama.Ollama]\nInstaller failed with exit code: 1\n"}}));
    env.unset("FAKE_WINGET_EXIT");

    // Installed where this process cannot see it until it starts again.
    EXPECT_EQ(json(InstallOllama()), json({{"installed", false}, {"running", false}, {"error", "설치 완료. 앱을 재시작해주세요."}}));

    env.set("FAKE_WINGET_SOURCE", test::testTool("ollama").string());
    env.set("FAKE_WINGET_INSTALL_TO", userBin.string());
    EXPECT_EQ(json(InstallOllama()), json({{"installed", true}, {"running", false}, {"path", (userBin / "ollama").string()}}));
    // Three lines for four calls: the failed run, the run whose result was not visible and the
    // successful one. The very first call found no winget and logged nothing.
    EXPECT_EQ(test::readFile(wingetLog()), installLine + installLine + installLine);

    // Found anywhere the search looks: nothing to install.
    fs::remove(wingetLog());
    // Here "error" carries a notice while "installed" is true, so a filled "error" does not by
    // itself mean failure.
    EXPECT_EQ(json(InstallOllama()), json({{"installed", true},
                                           {"running", false},
                                           {"path", (userBin / "ollama").string()},
                                           {"error", "이미 설치되어 있습니다"}}));
    EXPECT_FALSE(fs::exists(wingetLog()));
}

TEST_F(OllamaManage, UpdateTakesTheMissingBranchesAndIgnoresTheExitStatus) {
    EXPECT_EQ(json(UpdateOllama()), json({{"installed", false}, {"running", false}, {"error", "Ollama가 설치되어 있지 않습니다"}}));

    installOllamaOnPath();
    const std::string path = (bin / "ollama").string();
    env.set("FAKE_WINGET_EXIT", "1");  // also what "nothing to upgrade" looks like
    // The exit status 1 leaves no trace in the result, because it cannot be told from having
    // nothing to upgrade.
    EXPECT_EQ(json(UpdateOllama()), json({{"installed", true}, {"running", false}, {"path", path}}));
    EXPECT_EQ(test::readFile(wingetLog()),
              "upgrade --id Ollama.Ollama --accept-source-agreements --accept-package-agreements --silent\n");

    fs::remove(bin / "winget");
    // Not being able to start winget is reported, unlike a failing exit status, but the program
    // still counts as installed.
    EXPECT_EQ(json(UpdateOllama()),
              json({{"installed", true},
                    {"running", false},
                    {"path", path},
                    {"error", "winget 미탑재로 자동 업데이트를 건너뜁니다: cannot start winget: executable file not found in PATH"}}));
}

TEST_F(OllamaManage, StartReportsEachWayItCanEnd) {
    // Already answering: nothing is started, and no path is reported.
    installOllamaOnPath();
    // The fixture's server answers, so this ends before anything is launched, which the empty call
    // log confirms.
    EXPECT_EQ(json(StartOllama()), json({{"installed", true}, {"running", true}}));
    EXPECT_EQ(ollamaCalls(), "");

    serverDown();
    // Started, but the server never answers.
    env.set("FAKE_OLLAMA_SERVE", "fail");
    const std::string path = (bin / "ollama").string();
    // Three tries 50 ms apart keep the wait short. The client still points at the unused port, so
    // no try can succeed and the wait must end by its count.
    EXPECT_EQ(json(StartOllama(ServerWait{.tries = 3, .interval = 50ms})),
              json({{"installed", true}, {"running", false}, {"path", path}, {"error", "Ollama가 시작되었지만 응답하지 않습니다"}}));
    // One "serve" call in the whole log: the waiting repeats only the question to the server, not
    // the launch.
    EXPECT_EQ(ollamaCalls(), "serve\n\n");

    // Found, but not a program that can start.
    fs::remove(bin / "ollama");
    const auto local = home.root() / "local";
    const auto broken = local / "Programs" / "Ollama" / "ollama";
    fs::create_directories(broken.parent_path());
    // The file has no execute permission. The search accepts it in this folder because it exists,
    // so the failure appears only at launch, as "Permission denied", with the path still reported.
    std::ofstream(broken) << "not a program";
    env.set("LOCALAPPDATA", local.string());
    EXPECT_EQ(json(StartOllama()),
              json({{"installed", true},
                    {"running", false},
                    {"path", broken.string()},
                    {"error", "Ollama 시작 실패: cannot start " + broken.string() + ": Permission denied"}}));

    env.unset("LOCALAPPDATA");
    // With the link deleted and the variable gone no search place has a program left, so this
    // takes the not-installed branch.
    EXPECT_EQ(json(StartOllama()), json({{"installed", false}, {"running", false}, {"error", "Ollama가 설치되어 있지 않습니다"}}));
}

TEST_F(OllamaManage, OperationsAreRegisteredForTheInterface) {
    OpRegistry ops;
    registerAIOps(ops, app);
    for (const char* name : {"CheckOllama", "InstallOllama", "StartOllama", "StopOllama", "UpdateOllama",
                             "GetLocalModelsDetail", "GetLocalModels", "DeleteLocalModel", "PullModel"})
        EXPECT_TRUE(ops.has(name)) << name;

    server.setModels({kQwen, kEeve});
    // Arguments travel as a JSON array, empty for operations without parameters. This operation
    // returns bare names and the next one whole model objects, both in the server's order.
    EXPECT_EQ(ops.invoke("GetLocalModels", json::array()).value(), json({kQwen.name, kEeve.name}));
    EXPECT_EQ(ops.invoke("GetLocalModelsDetail", json::array()).value(), json(std::vector{kQwen, kEeve}));
    // A refused name is a normal result with its "error" filled, whereas an argument of the wrong
    // type, the number 3 below, makes the invocation itself fail.
    EXPECT_EQ(ops.invoke("PullModel", json::array({"-x"})).value()["error"], "모델 이름이 올바르지 않습니다");
    EXPECT_FALSE(ops.invoke("PullModel", json::array({3})));
    EXPECT_EQ(ops.invoke("DeleteLocalModel", json::array({kEeve.name})).value(), true);
}

}  // namespace
}  // namespace mv
