// Endpoint resolution (version, time to live, forced sync address, defaults), the connectivity tests and
// the system status with its forced-update decision, against a fake sync service on 127.0.0.1.
#include "core/services/endpoints.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/store/settings.hpp"
#include "core/store/store_fixture.hpp"
#include "core/services/system_status.hpp"
#include "fakes/fake_sync_service.hpp"
#include "fakes/loopback_server.hpp"
#include "support/scoped_env_var.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

using ScopedEnv = test::ScopedEnvVar;

// Builds a metadata document in the shape the fake service sends. The version is written into the
// admin address, so a test can tell from ResolvedAdminURL which document served. student_web is
// left empty on purpose, so that the default has to fill it in.
Json metadata(int version, const std::string& sync, int ttl = 900) {
    return Json{{"version", version},
                {"updated_at", "2026-03-01T00:00:00Z"},
                {"endpoints",
                 {{"sync", sync},
                  {"admin", "https://admin.v" + std::to_string(version) + ".example"},
                  {"update", "https://update.example"},
                  {"student_web", ""}}},
                {"ttl_seconds", ttl},
                {"min_client", {{"pellarine", "v1.0.0"}}}};
}

// The store fixture joined to a fake sync service on a loopback port. A test changes what the
// service answers through script while it is already serving, and reads the server's request log
// to see whether a call fetched anything.
class Endpoints : public test::StoreTest {
protected:
    // The base fixture comes first, and the routes are added before serving starts, so no request
    // can meet a server without them.
    void SetUp() override {
        StoreTest::SetUp();
        test::addSyncServiceRoutes(server, script);
        test::startServing(server);
    }

    std::string metadataUrl() const { return server.baseUrl() + test::kFakeMetadataPath; }

    // Counts the metadata requests only. The comparison adds 1 for a matching path and 0 for
    // another, so requests to other routes of the same server don't disturb the count.
    std::size_t fetches() const {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.path == test::kFakeMetadataPath;
        return n;
    }

    // Moves the recorded fetch time of the fixture's app back instead of sleeping, so its set
    // looks older by that much. The time is shared state and is changed under endpointsMu.
    void age(std::chrono::seconds by) {
        std::lock_guard lock(app.endpointsMu);
        app.endpointsFetched -= by;
    }

    // Declared before server and so destroyed after it: the routes answer from this object for as
    // long as the server exists.
    test::FakeSyncScript script;
    test::LoopbackServer server;
};

// No metadata address is set here, so nothing is fetched: first the built-in defaults serve, then
// the set stored in the settings.
TEST_F(Endpoints, WithoutAMetadataAddressTheDefaultsOrTheCachedSetServe) {
    const EndpointMetadata m = ResolveEndpoints(app);
    EXPECT_EQ(m.ttl_seconds, 900);
    EXPECT_EQ(Json(m.endpoints), Json(defaultEndpointsSet()));
    EXPECT_EQ(defaultEndpointsSet().sync, defaultEndpointsSet().update);
    EXPECT_EQ(ResolvedSyncURL(app), "https://sync.marovinta.app");
    EXPECT_EQ(personalModeApiBase(app), ResolvedSyncURL(app));

    // A later process adopts the cached copy, normalised.
    ASSERT_TRUE(setAppSetting(app, "resolved_endpoints", metadata(4, " https://cached.example// ").dump()));
    // A second App on the same database stands for a later process. It has no resolved set in
    // memory, so it must read the stored one, whose sync address loses its outer spaces and both
    // trailing slashes.
    App later;
    later.secureDB = app.secureDB;
    EXPECT_EQ(ResolvedSyncURL(later), "https://cached.example");
    EXPECT_EQ(ResolvedStudentWebURL(later), defaultEndpointsSet().student_web)
        << "empty entries take defaults";
    // The v4 comes from the stored document's version, which shows that the cached set is in use
    // and only its empty entry was replaced.
    EXPECT_EQ(ResolvedAdminURL(later), "https://admin.v4.example");
}

TEST_F(Endpoints, AFetchedSetIsAdoptedOnlyWhenItsVersionIsNotLower) {
    // The spaces around the address must be trimmed, or no fetch would succeed and the cases
    // expecting the fetched address would fail.
    const ScopedEnv url("ENDPOINTS_METADATA_URL", "  " + metadataUrl() + " ");
    struct Case {
        const char* what;
        std::optional<int> cached;  // version of the cached setting before the call
        int fetched;
        const char* expectedSync;
        int cachedAfter;
    };
    // The versions decide each case. With 5 cached, a fetched 7 or 5 is adopted and written back,
    // while 3 is lower, so the cached address serves and 5 stays stored. With nothing cached there
    // is nothing to compare with, so even version 0 is adopted.
    for (const Case c : {Case{"newer than the cache", 5, 7, "https://fetched.example", 7},
                         Case{"equal to the cache", 5, 5, "https://fetched.example", 5},
                         Case{"older than the cache", 5, 3, "https://cached.example", 5},
                         Case{"nothing cached", std::nullopt, 0, "https://fetched.example", 0}}) {
        SCOPED_TRACE(c.what);
        // A new App for each case, because a set adopted in memory by the case before would take
        // part in the version comparison.
        App fresh;
        fresh.secureDB = app.secureDB;
        // Removes the row left by the previous case; without this the case with nothing cached
        // would still find version 5.
        ASSERT_TRUE(db().run("DELETE FROM app_settings WHERE key = 'resolved_endpoints'"));
        if (c.cached) {
            ASSERT_TRUE(setAppSetting(app, "resolved_endpoints",
                                      metadata(*c.cached, "https://cached.example").dump()));
        }
        script.setMetadata(metadata(c.fetched, "https://fetched.example/ "));

        EXPECT_EQ(ResolvedSyncURL(fresh), c.expectedSync);
        const Json stored = Json::parse(getAppSetting(app, "resolved_endpoints"));
        EXPECT_EQ(stored.at("version"), c.cachedAfter);
        // Skips the older case, where 3 was fetched and 5 remains stored. In the others the stored
        // address must already be without the trailing slash and space, so normalising happens
        // before the set is saved.
        if (c.fetched == c.cachedAfter) {
            EXPECT_EQ(stored.at("endpoints").at("sync"), "https://fetched.example") << "cached normalised";
        }
    }

    // The adopted set's version counts before the cache's: a lower fetch never replaces it.
    App adopted;
    adopted.secureDB = app.secureDB;
    script.setMetadata(metadata(9, "https://nine.example"));
    ASSERT_EQ(ResolvedSyncURL(adopted), "https://nine.example");
    script.setMetadata(metadata(8, "https://eight.example"));
    age(1h);
    EXPECT_EQ(ResolvedSyncURL(adopted), "https://nine.example");
}

TEST_F(Endpoints, ASetIsReusedForItsTimeToLiveAndAStaleOneServesWhileTheFetchFails) {
    const ScopedEnv url("ENDPOINTS_METADATA_URL", metadataUrl());
    // A time to live of 0 would make the set stale at once; it is read as 900 seconds, and the
    // ages below are chosen around that limit.
    script.setMetadata(metadata(2, "https://two.example", 0));
    EXPECT_EQ(ResolveEndpoints(app).ttl_seconds, 900) << "0 means 900";
    EXPECT_EQ(fetches(), 1u);
    ResolveEndpoints(app);
    // 899 seconds is one short of the limit, so the third call is still answered from memory.
    age(899s);
    ResolveEndpoints(app);
    EXPECT_EQ(fetches(), 1u) << "fresh within its time to live";

    // Together with the 899 seconds above the set is now 901 seconds old, past its 900, so the
    // next call has to fetch.
    age(2s);
    // A scripted reply takes the place of the metadata document for this path until it is replaced
    // or cleared.
    script.script(test::kFakeMetadataPath, {503, "down", {}});
    EXPECT_EQ(ResolvedSyncURL(app), "https://two.example") << "the stale set serves";
    EXPECT_EQ(fetches(), 2u);
    ResolveEndpoints(app);
    EXPECT_EQ(fetches(), 3u) << "a stale set keeps its time, so every call tries again";

    // A 200 status alone is not enough: a body that can't be parsed counts as a failed fetch and
    // leaves the stale set serving.
    script.script(test::kFakeMetadataPath, {200, "{not json", {}});
    EXPECT_EQ(ResolvedSyncURL(app), "https://two.example");
    // Here the body is valid JSON, but the version is a string and not a number, so the whole
    // document is refused and not just that member.
    script.script(test::kFakeMetadataPath, {200, R"({"version":"3"})", {}});
    EXPECT_EQ(ResolvedSyncURL(app), "https://two.example")
        << "a member of the wrong type spoils the document";

    // The scripted reply has to be cleared first, or it would go on hiding the document set on the
    // next line. That document has version 2 again, which is enough because an equal version is
    // adopted.
    script.clear(test::kFakeMetadataPath);
    script.setMetadata(metadata(2, "https://two-again.example"));
    EXPECT_EQ(ResolvedSyncURL(app), "https://two-again.example");
    // One fetch at the start, two answered with 503, one with broken JSON, one with the wrong type
    // and this good one make 6. The success also renews the fetch time, so the call below adds
    // none.
    EXPECT_EQ(fetches(), 6u);
    ResolveEndpoints(app);
    EXPECT_EQ(fetches(), 6u) << "fresh again";
}

// Calls the fetch directly, without the store or the stale set, because ResolveEndpoints hides
// such an error behind the set it falls back to.
TEST_F(Endpoints, FetchFailuresNameTheStatusAndSendTheUserAgent) {
    script.script(test::kFakeMetadataPath, {404, "", {}});
    const auto failed = fetchEndpointMetadata(metadataUrl());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "endpoints metadata HTTP 404");
    // Must stop the test when no request arrived, since back() on an empty list is undefined.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().headers.at("User-Agent"), "marovinta-pellarine/v1.0.23");
}

TEST_F(Endpoints, ForcedSyncAddressReplacesSyncAndUpdateOnly) {
    // No document is set in this test, so the admin and student web addresses expected below are
    // those the fake service starts with.
    const ScopedEnv url("ENDPOINTS_METADATA_URL", metadataUrl());
    // The forced address is trimmed too, as the expected values without spaces show.
    const ScopedEnv forced("FORCE_SYNC_URL", " http://127.0.0.1:9 ");
    const EndpointsSet set = GetResolvedEndpoints(app);
    EXPECT_EQ(set.sync, "http://127.0.0.1:9");
    EXPECT_EQ(set.update, "http://127.0.0.1:9");
    EXPECT_EQ(set.admin, "https://admin.example");
    EXPECT_EQ(set.student_web, "https://student.example");
    EXPECT_EQ(ResolvedSyncURL(app), "http://127.0.0.1:9");
    EXPECT_EQ(ResolvedUpdateURL(app), "http://127.0.0.1:9");
    // The forced address is laid over a copy in GetResolvedEndpoints. ResolveEndpoints still
    // returns the fetched address, so a caller that must honour the forced one has to use the
    // other functions.
    EXPECT_EQ(ResolveEndpoints(app).endpoints.sync, "https://sync.example")
        << "the resolved set itself is kept";
}

// Any answer below 500 proves that a server is there, even one that refuses the request, so 401
// and 404 count as online. 500 itself is the first status that doesn't.
TEST(Connectivity, HealthBelow500IsOnline) {
    struct Case {
        int health;
        bool online;
    };
    for (const Case c :
         {Case{200, true}, Case{404, true}, Case{401, true}, Case{503, false}, Case{500, false}}) {
        SCOPED_TRACE(c.health);
        test::LoopbackServer school;
        // The route is registered for GET although the probe arrives as HEAD; the server answers
        // HEAD from the GET route with the same status.
        school.answer("GET", "/health", c.health, "");
        test::startServing(school);
        App app;
        app.setApiBase(school.baseUrl());
        EXPECT_EQ(isOnline(app), c.online);
        ASSERT_FALSE(school.requests().empty());
        EXPECT_EQ(school.requests().back().method, "HEAD");
    }
    App nobody;
    // Relies on nothing listening on port 9 of the loopback address, so the connection itself
    // fails and there is no status to judge.
    nobody.setApiBase("http://127.0.0.1:9");
    EXPECT_FALSE(isOnline(nobody));
}

TEST(Connectivity, CloudAIIsReachableThroughTheServerOrTheAdminWeb) {
    test::LoopbackServer admin;
    // 405 is below 500, so this admin web counts as reachable although it refuses the method. The
    // 502 of the second one does not.
    admin.answer("GET", "/api/ai/proxy/chat", 405, "");
    test::startServing(admin);
    test::LoopbackServer brokenAdmin;
    brokenAdmin.answer("GET", "/api/ai/proxy/chat", 502, "");
    test::startServing(brokenAdmin);
    test::LoopbackServer school;
    school.answer("GET", "/health", 200, "");
    test::startServing(school);

    App app;
    // The school server alone is enough: no admin address is configured at this point.
    app.setApiBase(school.baseUrl());
    EXPECT_TRUE(isCloudAIReachable(app));

    // From here on the school server can't be reached, so the results below depend on the admin
    // address alone.
    app.setApiBase("http://127.0.0.1:9");
    EXPECT_FALSE(isCloudAIReachable(app)) << "no admin web configured";
    {
        // The block limits the variable's life, so this address is gone before the next one is
        // set.
        const ScopedEnv env("ADMIN_WEB_BASE_URL", admin.baseUrl());
        EXPECT_TRUE(isCloudAIReachable(app));
    }
    {
        const ScopedEnv env("ADMIN_WEB_BASE_URL", brokenAdmin.baseUrl());
        EXPECT_FALSE(isCloudAIReachable(app));
    }
}

// --- system status ----------------------------------------------------------------------------------

TEST(SystemStatusRule, ForcedUpdateDecision) {
    struct Case {
        const char* what;
        Json status;
        bool force;
    };
    const auto minimum = [](const char* v) { return Json{{"min_client_versions", {{"pellarine", v}}}}; };
    const auto action = [](const char* client, const char* mode) {
        return Json{{"client_action", {{client, {{"mode", mode}}}}}};
    };
    // Versions are compared part by part as numbers. v1.1.0 is higher because the minor 1 beats 0
    // before the patch is looked at, and 2 wins on the major alone. v1.0.9 is lower since 9 is
    // less than 23, though it would sort after it as text. In v1.0.99-beta the last part reads as
    // 0, which is below 23.
    for (const Case& c : {
             Case{"minimum equal without v", minimum("1.0.23"), false},
             Case{"minimum equal with v", minimum("v1.0.23"), false},
             Case{"a patch level higher", minimum("v1.0.24"), true},
             Case{"a minor level higher", minimum("v1.1.0"), true},
             Case{"major only", minimum("2"), true},
             Case{"numeric, not textual", minimum("v1.0.9"), false},
             Case{"pre-release suffix reads as 0", minimum("v1.0.99-beta"), false},
             Case{"empty minimum", minimum(""), false},
             Case{"another client's minimum", Json{{"min_client_versions", {{"personal-app", "v9.0.0"}}}},
                  false},
             Case{"forced by action", action("pellarine", "force-update"), true},
             Case{"soft notice only", action("pellarine", "soft-notify"), false},
             Case{"another client forced", action("personal-app", "force-update"), false},
             Case{"nothing", Json::object(), false},
         }) {
        SCOPED_TRACE(c.what);
        test::FakeSyncScript script;
        test::LoopbackServer sync;
        test::addSyncServiceRoutes(sync, script);
        script.setStatus(c.status);
        test::startServing(sync);
        const auto status = fetchSystemStatus(sync.baseUrl());
        // Ends the test on a failed fetch, because the next line dereferences the result.
        ASSERT_TRUE(status) << status.error().message;
        EXPECT_EQ(shouldForceTeacherUpdate(*status, "v1.0.23"), c.force);
    }
}

// Adds a forced sync address that points at the fake server, so GetSystemStatus and the startup
// check reach it without a metadata fetch deciding the address.
class SystemStatus : public Endpoints {
protected:
    void SetUp() override {
        Endpoints::SetUp();
        // Comes after the base SetUp, which starts the server whose address is needed here.
        forced_.emplace("FORCE_SYNC_URL", server.baseUrl());
    }
    void TearDown() override { forced_.reset(); }

    std::optional<ScopedEnv> forced_;
};

// fetchSystemStatus reports an error, while GetSystemStatus turns the same failure into an empty
// response.
TEST_F(SystemStatus, StatusIsReadFromTheSyncBaseOrEmptyOnFailure) {
    script.setStatus(
        Json{{"status", "ok"},
             {"server_version", "v1.0.30"},
             {"min_client_versions", {{"pellarine", "v1.0.20"}, {"bad", 3}}},
             {"client_action", {{"personal-app", {{"mode", "soft-notify"}, {"message", "새 버전"}}}}},
             {"active_endpoints_version", 4},
             {"time", "2026-03-05T01:02:03Z"}});
    // Compared as JSON so that every member is checked at once. The members absent from the reply,
    // role and service, become empty strings, and the entry "bad" is dropped because its value is
    // no string. Unlike in the endpoints metadata, one wrong entry doesn't spoil the rest.
    EXPECT_EQ(Json(GetSystemStatus(app)),
              (Json{{"status", "ok"},
                    {"role", ""},
                    {"service", ""},
                    {"server_version", "v1.0.30"},
                    {"min_client_versions", {{"pellarine", "v1.0.20"}}},
                    {"client_action", {{"personal-app", {{"mode", "soft-notify"}, {"message", "새 버전"}}}}},
                    {"active_endpoints_version", 4},
                    {"time", "2026-03-05T01:02:03Z"}}));
    EXPECT_EQ(server.requests().back().headers.at("User-Agent"), "marovinta-pellarine/v1.0.23");

    const Json empty = Json(SystemStatusResponse{});
    struct Case {
        const char* what;
        test::FakeSyncScript::Reply reply;
        const char* error;
    };
    // The error carries the status text and not its number. A null error means that only the
    // failure is checked, not the wording. The slow reply takes 4.5 seconds and must end as a
    // timeout, so the fetch has to give up before that.
    for (const Case& c :
         {Case{"not found", {404, "{}", {}}, "system status HTTP Not Found"},
          Case{"unavailable", {503, "", {}}, "system status HTTP Service Unavailable"},
          Case{"bad JSON", {200, "<html>", {}}, nullptr}, Case{"slow", {200, "{}", 4500ms}, "timeout"}}) {
        SCOPED_TRACE(c.what);
        script.script("/api/v1/system/status", c.reply);
        const auto failed = fetchSystemStatus(server.baseUrl());
        ASSERT_FALSE(failed);
        if (c.error != nullptr) {
            EXPECT_EQ(failed.error().message, c.error);
        }
        // Leaves out the slow case, where a second call would wait for the time limit again.
        if (c.reply.delay.count() == 0) {
            EXPECT_EQ(Json(GetSystemStatus(app)), empty);
        }
    }
}

TEST_F(SystemStatus, StartupCheckForcesAnUpdateOnlyOutsidePersonalMode) {
    // One patch level above the running version, so the status asks for an update in both modes
    // and only the mode can make the outcomes differ.
    script.setStatus(Json{{"min_client_versions", {{"pellarine", "v1.0.24"}}}});
    struct Case {
        const char* mode;
        StatusCheckOutcome outcome;
    };
    // The updater's hand-over is recorded here instead of starting a check in the background.
    int handedOver = 0;
    const auto record = [&handedOver](const SystemStatusResponse&) { ++handedOver; };
    for (const Case c : {Case{"school", StatusCheckOutcome::ForcedUpdate},
                         Case{"personal", StatusCheckOutcome::PersonalMode}}) {
        SCOPED_TRACE(c.mode);
        app.setAppMode(c.mode);
        EXPECT_EQ(checkSystemStatusAndAct(app, record), c.outcome);
    }
    // The counter runs across both cases: 1 means that school mode handed over once and personal
    // mode not at all.
    EXPECT_EQ(handedOver, 1);
    app.setAppMode("school");
    // A minimum equal to the running version asks for nothing, with or without the leading v.
    script.setStatus(Json{{"min_client_versions", {{"pellarine", "1.0.23"}}}});
    EXPECT_EQ(checkSystemStatusAndAct(app, record), StatusCheckOutcome::NothingToDo);
    script.script("/api/v1/system/status", {500, "", {}});
    EXPECT_EQ(checkSystemStatusAndAct(app, record), StatusCheckOutcome::Unavailable);
    // Still 1: neither an up-to-date client nor a failed status request may start the updater.
    EXPECT_EQ(handedOver, 1);
}

}  // namespace
}  // namespace mv
