/*
 * Exercises copying the student roster between the local store and a fake personal service. A push
 * first pulls, so students known only to the cloud are merged in before the whole roster is sent,
 * and a failed pull stops the push. A pull merges entries into local rows without creating
 * duplicates. The tests compare the roster before and after, and read what the service stored or
 * received; all but the first need a signed-in session.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "accounts/personal_sync.hpp"
#include "core/roster/roster.hpp"
#include "core/store/store_fixture.hpp"
#include "fakes/fake_personal_service.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

// The account exists on the service before each test, but the app is not signed in until signIn is
// called.
class PersonalSync : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        service.install(server);
        server.start();
        setenv("PERSONAL_SYNC_SERVER_URL", server.baseUrl().c_str(), 1);
        service.addAccount(kEmail, "pw123456", "김선생");
    }
    void TearDown() override { unsetenv("PERSONAL_SYNC_SERVER_URL"); }

    // A failing ASSERT in a helper returns from the helper only; the test body carries on.
    void signIn() { ASSERT_TRUE(PersonalLogin(app, kEmail, "pw123456").success); }

    void insert(const std::string& id, int number, const std::string& name) {
        ASSERT_TRUE(InsertLocalStudent(
            app, Json{{"id", id}, {"number", number}, {"name", name}, {"grade", 3}, {"class_num", 2},
                      {"parent_phone", "010-1234-5678"}, {"is_active", true}}
                     .dump()));
    }

    // With 0, 0 the answer holds students of grade 3 as well as of grade 0, so tests can compare
    // the entire roster.
    Json roster() { return Json::parse(GetLocalStudents(app, 0, 0)); }

    static constexpr const char* kEmail = "t@school.kr";
    test::LoopbackServer server;
    test::FakePersonalService service;
};

TEST_F(PersonalSync, WithoutAccountBothRefuse) {
    EXPECT_EQ(PushPersonalSync(app).error, "로그인된 개인 계정이 없습니다.");
    EXPECT_EQ(PullPersonalSync(app).error, "로그인된 개인 계정이 없습니다.");
}

TEST_F(PersonalSync, PushThenPullOnAFreshHomeGivesTheSameRoster) {
    signIn();
    insert("local_1", 1, "김하나");
    insert("local_2", 2, "이둘");
    const PersonalSimpleResult pushed = PushPersonalSync(app);
    ASSERT_TRUE(pushed.success) << pushed.error;
    EXPECT_EQ(pushed.message, "동기화 성공");
    // The pull inside the push comes first, so the last recorded request is the push itself.
    const Json sent = Json::parse(server.requests().back().body);
    EXPECT_TRUE(sent["timestamp"].is_string());
    // data_json is a string that itself contains JSON, hence the second parse.
    const Json backup = Json::parse(sent["data_json"].get<std::string>());
    EXPECT_EQ(backup["users"], roster());
    const Json before = roster();

    // Emptying the table while keeping the session stands in for a new computer with the same
    // account.
    ASSERT_TRUE(db().run("DELETE FROM local_students"));
    EXPECT_EQ(PullPersonalSync(app).message, "학생 데이터 복구 성공");
    EXPECT_EQ(PullPersonalSync(app).message, "학생 데이터 복구 성공");
    EXPECT_EQ(roster(), before) << "pulled twice: no duplicates";
}

// Entries without an id have to be matched to existing rows by their other values. The second pull
// is what shows it: without matching, the two students would become four.
TEST_F(PersonalSync, EntriesWithoutIdsReuseTheLocalRowInsteadOfDuplicating) {
    signIn();
    service.setBackup(kEmail, R"({"users":[
        {"number":1,"name":"김하나","grade":3,"class_num":2,"parent_phone":" 010-5 "},
        {"number":2,"name":"이둘","grade":"3","class_num":2,"is_active":false}]})");
    ASSERT_TRUE(PullPersonalSync(app).success);
    ASSERT_TRUE(PullPersonalSync(app).success);
    const Json after = roster();
    // The row with grade 0 sorts first, so index 0 is the second entry of the backup and index 1
    // the first.
    ASSERT_EQ(after.size(), 2u) << after.dump();
    EXPECT_EQ(after[0]["grade"], 0) << "a grade given as text stores 0";
    EXPECT_FALSE(after[0]["is_active"]);
    // The blanks around the phone number are trimmed when it is stored.
    EXPECT_EQ(after[1]["parent_phone"], "010-5");
    // A student who arrives without an id receives a locally made one.
    EXPECT_TRUE(after[1]["id"].get<std::string>().starts_with("local_"));
}

// Pushing after a failed pull would replace the cloud copy with a roster that lacks its students.
// The planted failure is used up by the first push, so the second one pulls normally.
TEST_F(PersonalSync, AFailedPullIsNeverFollowedByAPush) {
    signIn();
    service.setBackup(kEmail, R"({"users":[{"id":"cloud-1","number":1,"name":"클라우드","grade":3,"class_num":2}]})");
    insert("local_1", 5, "로컬만");
    service.failNext("/api/personal/sync/pull", 500, R"({"error":"점검 중"})");
    const PersonalSimpleResult refused = PushPersonalSync(app);
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "점검 중");
    EXPECT_EQ(service.pushes(), 0);

    const PersonalSimpleResult pushed = PushPersonalSync(app);
    ASSERT_TRUE(pushed.success) << pushed.error;
    EXPECT_EQ(service.pushes(), 1);
    const Json users = Json::parse(Json::parse(service.backup(kEmail))["users"].dump());
    // One student came from the cloud and one was local, which makes two.
    EXPECT_EQ(users.size(), 2u) << "the cloud student was pulled before the push";
}

TEST_F(PersonalSync, PullAnswersWithoutDataOrWithBadDataChangeNothing) {
    signIn();
    insert("local_1", 1, "김하나");
    const Json before = roster();
    struct Case {
        const char* data;
        bool success;
        const char* text;
    };
    // No data and an empty list are ordinary answers and count as success; a users member that is
    // not an array, or text that is not JSON, is an error.
    const Case cases[] = {
        {"", true, "불러올 동기화 데이터가 없습니다."},
        {R"({"users":[]})", true, "동기화된 학생 정보가 비어있습니다."},
        {R"({"users":{}})", false, "동기화 데이터 형식이 올바르지 않습니다."},
        {"not json", false, "동기화 데이터 형식이 올바르지 않습니다."},
    };
    for (const Case& c : cases) {
        service.setBackup(kEmail, c.data);
        const PersonalSimpleResult r = PullPersonalSync(app);
        EXPECT_EQ(r.success, c.success) << c.data;
        EXPECT_EQ(c.success ? r.message : r.error, c.text) << c.data;
        EXPECT_EQ(roster(), before) << c.data;
    }
}

TEST_F(PersonalSync, RefreshingTheSameSessionWithANewEmailKeepsTheData) {
    signIn();
    insert("local_1", 1, "김하나");
    // The token stays the same and only the e-mail changes, which is treated as the same account.
    PersonalSession session = GetPersonalSession(app);
    session.email = "new@school.kr";
    ASSERT_TRUE(SavePersonalSession(app, session));
    EXPECT_EQ(count("local_students"), 1);
    EXPECT_EQ(getAppSetting(app, "last_account_email"), "new@school.kr");

    // Here the token and the e-mail both differ, so the previous account's students must not
    // remain.
    ASSERT_TRUE(SavePersonalSession(app, PersonalSession{"other-token", "other@school.kr", "", false}));
    EXPECT_EQ(count("local_students"), 0) << "another account still wipes";
}

}  // namespace
}  // namespace mv
