// The offline action queue against a fake school server: what may be queued, what a replay keeps and
// drops, in which order it sends, and that two replays never send a row twice.
#include "core/roster/offline_queue.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "accounts/school_account.hpp"
#include "core/store/store_fixture.hpp"
#include "fakes/fake_school_server.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The tests queue this path and also script the fake server's answer for it, so a scripted failure
// or delay meets exactly the call that was queued.
constexpr const char *kAddStudent = "/api/core/users/add-student";

class OfflineQueue : public test::StoreTest {
  protected:
    // An override replaces the base set-up, so it has to be called by hand, and it comes first
    // because the store must be open before anything is queued. The server address is read once
    // the server has started, and from then on the app is in school mode against the fake server.
    void SetUp() override {
        StoreTest::SetUp();
        school.addAccount({.email = "t@school.kr", .password = "pw-1234"});
        school.install(server);
        server.start();
        app.setModeAndApiBase("school", server.baseUrl());
    }

    // An ASSERT inside a helper leaves only the helper, not the test. A refused call is therefore
    // reported with its message while the test carries on with one row fewer.
    void queue(const char *method, const std::string &path, const std::string &body = "{}") {
        const Status queued = QueueOfflineAction(app, method, path, body);
        ASSERT_TRUE(queued) << queued.error().message;
    }

    // Gives the app a token. Tests that compare the bearer header or expect the fake server's own
    // answer need it; those that script the answer with failNext do without.
    void signIn() { ASSERT_TRUE(Login(app, "t@school.kr", "pw-1234").success); }

    // The calls the replay sent: registrations and roster calls, in the order the server saw them.
    std::vector<test::RecordedRequest> replayed() {
        std::vector<test::RecordedRequest> out;
        // The filter leaves out other traffic, such as the /health probe, so sizes and indexes in
        // the tests refer to the replay alone. A plugin call under /api/plugins/ would not show up
        // here either.
        for (auto &r : server.requests())
            if (r.path.starts_with("/api/core/") || r.path == "/api/auth/register")
                out.push_back(std::move(r));
        return out;
    }

    std::int64_t actions() { return count("local_offline_actions"); }

    // Members are destroyed in reverse order, so the server goes first and the school whose routes
    // are installed in it outlives it.
    test::FakeSchoolServer school;
    test::LoopbackServer server;
};

TEST_F(OfflineQueue, RefusesCallsThatCouldLeaveTheSchoolServer) {
    struct Case {
        const char *method;
        const char *path;
    };
    for (const Case &c :
         {Case{"GET", kAddStudent}, Case{"post", kAddStudent}, Case{"PATCH", kAddStudent},
          Case{"POST", "api/core/users/add-student"}, Case{"POST", "//evil.example/api"},
          Case{"POST", "@evil.example/api"}, Case{"POST", "/api/core/users/a b"}, Case{"POST", "/api\\core"},
          Case{"PUT", "/api/core/users/1\r\nX-Evil: 1"}, Case{"DELETE", ""}}) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        EXPECT_FALSE(QueueOfflineAction(app, c.method, c.path, "{}"));
    }
    // Refusal comes before the insert, so ten refused calls leave no row behind.
    EXPECT_EQ(actions(), 0);

    queue("POST", kAddStudent);
    queue("PUT", "/api/core/users/srv-7");
    queue("DELETE", "/api/core/users/students-by-class?grade=3&class_num=2", "");
    EXPECT_EQ(actions(), 3);
    EXPECT_EQ(GetQueueLength(app), 3);
}

TEST_F(OfflineQueue, PersonalModeKeepsNothingAndAClosedStoreSaysSo) {
    app.setModeAndApiBase("personal", server.baseUrl());
    EXPECT_TRUE(QueueOfflineAction(app, "POST", kAddStudent, "{}"));
    EXPECT_EQ(actions(), 0);

    // This App has no store. School mode is set because personal mode reports success without
    // storing, as checked above, and that would hide the missing store.
    App closed;
    closed.setAppMode("school");
    EXPECT_EQ(QueueOfflineAction(closed, "POST", kAddStudent, "{}").error().message,
              "local DB not initialized");
    EXPECT_EQ(QueueOfflineRegistration(closed, RegisterRequest{}).error().message,
              "로컬 DB가 초기화되지 않았습니다");
    EXPECT_EQ(GetQueueLength(closed), 0);
    EXPECT_TRUE(ClearUserQueue(closed));
    SyncOfflineData(closed); // nothing to do, nothing to fail
}

TEST_F(OfflineQueue, BodiesAreSealedAndAnEmptyBodyStaysEmpty) {
    queue("POST", kAddStudent, R"({"parent_phone":"010-5555-6666"})");
    queue("DELETE", "/api/core/users/students-by-class?grade=1&class_num=1", "");
    ASSERT_TRUE(QueueOfflineRegistration(
        app, RegisterRequest{.name = "김", .phone = "010-7777-8888", .password = "pw"}));
    // Ordering by id gives the rows in the order they were queued: first the body with the phone
    // number, then the empty one.
    auto rows = db().prepare("SELECT payload_json FROM local_offline_actions ORDER BY id").value();
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.text(0).find("010-5555-6666"), std::string::npos);
    // A missing phone number alone would also fit a lost body. Decrypting back to the exact text
    // shows that the body was sealed and not dropped.
    EXPECT_EQ(securecrypto::Decrypt(rows.text(0)), R"({"parent_phone":"010-5555-6666"})");
    ASSERT_TRUE(rows.step().value());
    EXPECT_EQ(rows.text(0), "");
    const std::string signup =
        db().scalar<std::string>("SELECT payload_json FROM offline_registrations").value().value();
    EXPECT_EQ(signup.find("010-7777-8888"), std::string::npos);
}

TEST_F(OfflineQueue, ReplayKeepsOrDropsEachCallByTheAnswer) {
    struct Case {
        int status;
        bool kept;
    };
    // A 2xx answer settles the call, and 400, 404, 409 and 422 are final refusals, so the row
    // goes. With 401, 403 and the 5xx answers the same call may still succeed later, so the row
    // stays.
    const Case cases[] = {{200, false}, {201, false}, {204, false}, {401, true}, {403, true}, {400, false},
                          {404, false}, {409, false}, {422, false}, {500, true}, {502, true}, {503, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        // A kept row would be sent again in the next case. After 401 one row is left, and without
        // this delete the 403 case would replay two.
        ASSERT_TRUE(db().run("DELETE FROM local_offline_actions"));
        queue("POST", kAddStudent);
        school.failNext(kAddStudent, c.status, R"({"error":"scripted"})");
        SyncOfflineData(app);
        EXPECT_EQ(actions(), c.kept ? 1 : 0);
    }
}

TEST_F(OfflineQueue, CallRefusedForItsTokenWaitsThenGoesWhenFinallyRejected) {
    queue("POST", kAddStudent);
    school.failNext(kAddStudent, 401, "");
    SyncOfflineData(app);
    EXPECT_EQ(actions(), 1);
    // The same row is replayed twice: 401 keeps it, so the count is 1, and 422 then removes it, so
    // the count is 0. A kept call is not tied to its first answer.
    school.failNext(kAddStudent, 422, R"({"error":"invalid student"})");
    SyncOfflineData(app);
    EXPECT_EQ(actions(), 0);
}

TEST_F(OfflineQueue, UnreachableServerKeepsEverything) {
    queue("POST", kAddStudent);
    ASSERT_TRUE(
        QueueOfflineRegistration(app, RegisterRequest{.name = "김", .phone = "010", .password = "pw"}));
    // Nothing listens on this port, so neither the roster call nor the sign-up gets an answer. No
    // answer counts as undecided, like a 5xx, and both rows stay.
    app.setApiBase("http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()));
    SyncOfflineData(app);
    EXPECT_EQ(actions(), 1);
    EXPECT_EQ(count("offline_registrations"), 1);
}

TEST_F(OfflineQueue, SignUpsGoFirstThenCallsInTheOrderTheyWereMade) {
    signIn();
    queue("POST", kAddStudent, R"({"name":"하나"})");
    queue("PUT", "/api/core/users/srv-1", R"({"name":"둘"})");
    // The sign-up is queued third on purpose, after two roster calls, yet it has to be the first
    // request sent.
    ASSERT_TRUE(QueueOfflineRegistration(app, RegisterRequest{.name = "새교사",
                                                              .login_id = "new@school.kr",
                                                              .email = "new@school.kr",
                                                              .password = "pw",
                                                              .role = "teacher"}));
    queue("POST", "/api/core/users/delete-students-batch", R"({"ids":["srv-1"]})");
    queue("DELETE", "/api/core/users/students-by-class?grade=3&class_num=2", "");

    SyncOfflineData(app);
    const auto sent = replayed();
    // One sign-up and four roster calls. The ASSERT stops the test here on any other number,
    // before sent[4] is read.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].path, "/api/auth/register");
    EXPECT_FALSE(sent[0].headers.contains("Authorization")) << "a sign-up carries no token";
    EXPECT_EQ(Json::parse(sent[0].body).at("login_id"), "new@school.kr");
    const std::vector<std::pair<std::string, std::string>> calls = {
        {"POST", kAddStudent},
        {"PUT", "/api/core/users/srv-1"},
        {"POST", "/api/core/users/delete-students-batch"},
        {"DELETE", "/api/core/users/students-by-class"}};
    const std::string bearer = "Bearer " + app.state().authToken;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // The sign-up takes sent[0], so calls[0] is compared with sent[1] and calls[3] with
        // sent[4]. The recorded path has no query, which is why the query of the DELETE is checked
        // separately below.
        EXPECT_EQ(sent[i + 1].method, calls[i].first);
        EXPECT_EQ(sent[i + 1].path, calls[i].second);
        EXPECT_EQ(sent[i + 1].headers.at("Authorization"), bearer);
        EXPECT_EQ(sent[i + 1].headers.at("Content-Type"), "application/json");
    }
    EXPECT_EQ(sent[1].body, R"({"name":"하나"})");
    EXPECT_EQ(sent[4].query, "grade=3&class_num=2");
    EXPECT_EQ(actions(), 0);
    EXPECT_EQ(count("offline_registrations"), 0);
}

TEST_F(OfflineQueue, SignUpIsDroppedOnlyWhenTheServerHasTheAccount) {
    struct Case {
        const char *what;
        int status;
        const char *body;
        bool kept;
    };
    // Only 201 counts as created; a plain 200 keeps the sign-up. A 400 drops it when the text says
    // in English or Korean that the account exists, while other refusals keep it so that the
    // registration is not lost.
    const Case cases[] = {
        {"created", 201, R"({"token":"t"})", false},
        {"exists (English)", 400, R"({"error":"user already exists"})", false},
        {"exists (Korean)", 400, R"({"error":"이미 존재하는 계정입니다"})", false},
        {"other refusal", 400, R"({"error":"학교 코드가 올바르지 않습니다"})", true},
        {"refusal without text", 400, "", true},
        {"answered 200", 200, "{}", true},
        {"server trouble", 503, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(db().run("DELETE FROM offline_registrations"));
        ASSERT_TRUE(
            QueueOfflineRegistration(app, RegisterRequest{.name = "김", .phone = "010", .password = "pw"}));
        school.failNext("/api/auth/register", c.status, c.body);
        SyncOfflineData(app);
        EXPECT_EQ(count("offline_registrations"), c.kept ? 1 : 0);
    }
}

TEST_F(OfflineQueue, TwoReplaysAtOnceSendEachCallOnce) {
    signIn();
    queue("POST", kAddStudent, R"({"n":1})");
    queue("POST", kAddStudent, R"({"n":2})");
    // The first call answers slowly, so the first replay still holds the lock when the second one starts.
    school.delayNext(kAddStudent, 600ms);

    // Capturing starts before the threads and ends after both have joined, so the text holds the
    // complete output of both replays.
    testing::internal::CaptureStdout();
    std::latch start(2);
    auto replay = [&] {
        start.arrive_and_wait();
        SyncOfflineData(app);
    };
    std::thread a(replay), b(replay);
    a.join();
    b.join();
    const std::string printed = testing::internal::GetCapturedStdout();

    // Two rows give two requests. Without the lock both replays could read the same rows and send
    // up to four.
    EXPECT_EQ(replayed().size(), 2u);
    EXPECT_EQ(actions(), 0);
    EXPECT_NE(printed.find("[SyncOfflineData] Sync already in progress, skipping...\n"), std::string::npos);
    EXPECT_NE(printed.find("[SyncOfflineData] Action ID 1 deleted from queue (Success)"), std::string::npos);
}

TEST_F(OfflineQueue, ClearingDropsRosterCallsOnly) {
    queue("POST", kAddStudent);
    queue("PUT", "/api/core/users/srv-3");
    queue("POST", "/api/plugins/board/posts");
    // Three rows are stored but the length is 2, because the plugin call is no roster call.
    // Clearing uses the same distinction and leaves that row alone.
    EXPECT_EQ(GetQueueLength(app), 2);
    ASSERT_TRUE(ClearUserQueue(app));
    EXPECT_EQ(GetQueueLength(app), 0);
    EXPECT_EQ(db().scalar<std::string>("SELECT url FROM local_offline_actions").value().value(),
              "/api/plugins/board/posts");
}

TEST_F(OfflineQueue, StoredCallThatWouldLeaveTheServerIsNeverSent) {
    signIn();
    // Rows written by older versions or other writers are checked again before the token goes out.
    for (const char *path : {"@127.0.0.2/api/core/users/add-student", "//127.0.0.2/api/core/users/x", "/a b"})
        ASSERT_TRUE(db().run(
            "INSERT INTO local_offline_actions (method, url, payload_json) VALUES ('POST', ?, '')", path));
    // The path of this row is an ordinary one, so it is the method GET alone that keeps the row
    // from being sent.
    ASSERT_TRUE(
        db().run("INSERT INTO local_offline_actions (method, url, payload_json) VALUES ('GET', ?, '')",
                 "/api/core/users/list"));
    server.clearRequests();
    SyncOfflineData(app);
    EXPECT_TRUE(replayed().empty());
    EXPECT_EQ(actions(), 0) << "a call that can never be sent is dropped like a refused one";

    // A base address that is no address sends nothing and keeps everything.
    queue("POST", kAddStudent);
    app.setApiBase(server.baseUrl().substr(std::string("http://").size()));
    SyncOfflineData(app);
    EXPECT_TRUE(replayed().empty());
    EXPECT_EQ(actions(), 1);
}

TEST_F(OfflineQueue, LoopSendsAtOnceAfterAQueuedCallAndStopsOnRequest) {
    signIn();
    // The interval of one hour is far longer than the polling below, which gives up after about
    // 100 times 50 ms, or 5 seconds. An empty queue within that time means the queued call woke
    // the loop.
    std::jthread loop([this](std::stop_token stop) { runOfflineReplayLoop(app, 1h, stop); });
    std::this_thread::sleep_for(100ms); // the loop registers before it waits
    queue("POST", kAddStudent);
    for (int i = 0; i < 100 && actions() != 0; ++i)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(actions(), 0) << "the queued call went out without waiting for the interval";
    // The jthread joins when the test ends, so the stop request has to interrupt the hour-long
    // wait; otherwise the test would hang.
    loop.request_stop();
}

TEST_F(OfflineQueue, LoopPassWaitsForTheServerAndSkipsPersonalMode) {
    signIn();
    queue("POST", kAddStudent);
    const std::string base = server.baseUrl();
    app.setApiBase("http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()));
    {
        // At 50 ms per wait, each 300 ms sleep leaves room for several passes, so an unchanged
        // count shows passes that sent nothing. The inner scope joins the loop before the fixture
        // is torn down.
        std::jthread loop([this](std::stop_token stop) { runOfflineReplayLoop(app, 50ms, stop); });
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(actions(), 1) << "nobody answers /health";
        app.setModeAndApiBase("personal", base);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(actions(), 1) << "personal mode has no school server";
        app.setModeAndApiBase("school", base);
        for (int i = 0; i < 100 && actions() != 0; ++i)
            std::this_thread::sleep_for(50ms);
        EXPECT_EQ(actions(), 0);
    }
}

} // namespace
} // namespace mv
