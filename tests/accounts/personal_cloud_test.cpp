/*
 * Runs the personal account client against a fake service on a loopback server, with the local
 * store behind it. The service address travels through an environment variable, which the fixture
 * sets before each test and removes afterwards. Calls that sign in leave their token in the stored
 * session, and later calls read it from there, so most checks look at three places: the returned
 * result, the stored session and the requests the server recorded.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "accounts/personal_cloud.hpp"
#include "core/store/store_fixture.hpp"
#include "fakes/fake_personal_service.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

class PersonalCloudTest : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        service.install(server);
        server.start();
        // The two extra slashes make each test of this fixture also depend on the client cutting
        // them off before it appends a path.
        setenv("PERSONAL_SYNC_SERVER_URL", (server.baseUrl() + "//").c_str(), 1);
    }
    void TearDown() override { unsetenv("PERSONAL_SYNC_SERVER_URL"); }

    test::LoopbackServer server;
    test::FakePersonalService service;
};

// Signing up alone gives no session; the token arrives with the verified code. Until then even the
// right password is refused with needs_verification set, which tells this case from a wrong
// password.
TEST_F(PersonalCloudTest, SignUpVerifyThenLogInStoresTheSession) {
    const auto signup = PersonalSignupWithProfile(
        app, {.email = "t@school.kr", .password = "pw123456", .name = "김선생", .grade = 3, .privacy_consent = true});
    EXPECT_TRUE(signup.success) << signup.error;
    EXPECT_TRUE(signup.needs_verification);
    EXPECT_TRUE(GetPersonalSession(app).token.empty());
    const Json sent = Json::parse(server.requests().back().body);
    // The phone was not given and still goes out, as an empty string.
    EXPECT_EQ(sent, (Json{{"email", "t@school.kr"}, {"password", "pw123456"}, {"name", "김선생"}, {"phone", ""},
                          {"grade", 3}, {"privacy_consent", true}}));

    const auto unverified = PersonalLogin(app, "t@school.kr", "pw123456");
    EXPECT_FALSE(unverified.success);
    EXPECT_TRUE(unverified.needs_verification);
    EXPECT_EQ(unverified.error, "이메일 인증이 필요합니다.");

    EXPECT_EQ(PersonalVerifyEmail(app, "t@school.kr", "000000").error, "인증 코드가 올바르지 않습니다.");
    const auto verified = PersonalVerifyEmail(app, "t@school.kr", test::FakePersonalService::kCode);
    ASSERT_TRUE(verified.success) << verified.error;
    const auto session = GetPersonalSession(app);
    EXPECT_EQ(session.token, verified.token);
    EXPECT_EQ(session.email, "t@school.kr");
    // The privacy_consent given at sign-up does not carry over into cloudAiConsent.
    EXPECT_FALSE(session.cloudAiConsent);

    const auto me = PersonalFetchMe(app);
    EXPECT_TRUE(me.success);
    // The sign-up sent no school name, so this value can only come from the service's answer.
    EXPECT_EQ(me.school_name, "마로초등학교");
    EXPECT_EQ(me.grade, 3);
    EXPECT_EQ(server.requests().back().headers.at("Authorization"), "Bearer " + verified.token);

    PersonalLogout(app);
    EXPECT_TRUE(GetPersonalSession(app).token.empty());
}

// Only a 5xx answer earns a second attempt. With one planted 503 the second request reaches the
// real fake login and succeeds; with two, the second answer's text is reported and no third
// request follows.
TEST_F(PersonalCloudTest, LoginRetriesOnceOnlyAfterServerErrors) {
    service.addAccount("a@b.kr", "secret12", "이선생");
    struct Case {
        const char* what;
        int status;
        std::string body;
        int failures;
        std::string error;
        std::size_t attempts;
    };
    // The columns after the body are the number of planted answers, the expected error (empty
    // means success) and the number of requests the server must have seen.
    const Case cases[] = {
        {"one 503 then success", 503, R"({"error":"busy"})", 1, "", 2},
        {"503 twice", 503, R"({"error":"점검 중"})", 2, "점검 중", 2},
        {"401 is final", 401, R"({"error":"다시 로그인"})", 1, "다시 로그인", 1},
        {"error text not a string", 400, R"({"error":7})", 1, "로그인 실패", 1},
        {"empty error text", 400, R"({"error":""})", 1, "로그인 실패", 1},
        {"200 without token", 200, R"({"email":"a@b.kr"})", 1, "토큰을 받지 못했습니다.", 1},
        {"200 not json", 200, "<html>", 1, "응답 해석 실패", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        (void)SavePersonalSession(app, PersonalSession{});
        // The request log and the session are both emptied per case, so the counts and the token
        // check below speak for this login alone.
        server.clearRequests();
        service.failNext("/api/personal/login", c.status, c.body, c.failures);
        const auto result = PersonalLogin(app, "a@b.kr", "secret12");
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.success, c.error.empty());
        EXPECT_EQ(GetPersonalSession(app).token.empty(), !c.error.empty());
        EXPECT_EQ(server.requests().size(), c.attempts);
    }
}

// The result must come from the last attempt: a rejection received on the retry replaces the
// connection failure of the first.
TEST_F(PersonalCloudTest, TransportFailureThenRejectionGivesTheRejection) {
    // The first attempt finds nobody listening; by the second the service is back and says 401.
    test::LoopbackServer later;
    test::FakePersonalService laterService;
    laterService.install(later);
    const int port = test::unusedLoopbackPort();
    setenv("PERSONAL_SYNC_SERVER_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);
    // The service starts after 300 ms on the port the client already tried. The test relies on the
    // retry coming later than that; an earlier one would again find nobody.
    std::thread starter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        later.start(port);
    });
    const auto result = PersonalLogin(app, "nobody@b.kr", "x");
    // A std::thread that is still joinable when destroyed ends the program, so the join comes
    // before the checks.
    starter.join();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "이메일 또는 비밀번호가 올바르지 않습니다.");
    EXPECT_TRUE(GetPersonalSession(app).token.empty());
}

TEST_F(PersonalCloudTest, ExpiredSessionIsClearedByFetchMe) {
    service.addAccount("a@b.kr", "secret12", "이선생");
    ASSERT_TRUE(PersonalLogin(app, "a@b.kr", "secret12").success);
    // The stored token stays in place locally and only the service stops accepting it, so the
    // client learns of the expiry from the next answer.
    service.expireTokens();
    EXPECT_EQ(PersonalFetchMe(app).error, "세션이 만료되었습니다. 다시 로그인해 주세요.");
    EXPECT_TRUE(GetPersonalSession(app).token.empty());
    // The first call removed the session, hence the second finds no account and gives another
    // text.
    EXPECT_EQ(PersonalFetchMe(app).error, "로그인된 개인 계정이 없습니다.");
}

TEST_F(PersonalCloudTest, SimpleCallsUseTheirOwnTexts) {
    service.addAccount("a@b.kr", "old", "이선생");
    EXPECT_EQ(PersonalResendCode(app, "a@b.kr").message, "이메일로 인증 코드를 다시 보냈습니다.");
    EXPECT_EQ(PersonalForgotPassword(app, "a@b.kr").message, "비밀번호 재설정 코드를 이메일로 보냈습니다.");
    EXPECT_EQ(PersonalResetPassword(app, "a@b.kr", "999999", "new").error, "인증 코드가 올바르지 않습니다.");
    EXPECT_TRUE(PersonalResetPassword(app, "a@b.kr", test::FakePersonalService::kCode, "newpass1").success);
    EXPECT_TRUE(PersonalLogin(app, "a@b.kr", "newpass1").success);
    // An empty body holds no error text, so the call's own fallback is shown.
    service.failNext("/api/personal/resend-code", 500, "", 1);
    EXPECT_EQ(PersonalResendCode(app, "a@b.kr").error, "재발송 실패");
}

TEST(PersonalCloudHelpers, ParseAndBaseAddressRules) {
    EXPECT_EQ(parseErrorBody(R"({"error":"없음"})", "f"), "없음");
    // A body that cannot be parsed yields the caller's fallback, and an empty fallback yields the
    // general text.
    EXPECT_EQ(parseErrorBody("nope", "f"), "f");
    EXPECT_EQ(parseErrorBody("nope", ""), "요청 처리 중 오류가 발생했습니다.");

    App app;
    // Blanks are trimmed first and slashes cut afterwards; in the other order the trailing blanks
    // would shield the slashes.
    setenv("PERSONAL_SYNC_SERVER_URL", "  https://personal.example//  ", 1);
    EXPECT_EQ(personalSyncBaseURL(app), "https://personal.example");
    // A variable holding only blanks counts as unset, and the personal mode base takes over.
    setenv("PERSONAL_SYNC_SERVER_URL", "   ", 1);
    EXPECT_EQ(personalSyncBaseURL(app), personalModeApiBase(app));
    // This test has no fixture whose TearDown would remove the variable for the tests that follow.
    unsetenv("PERSONAL_SYNC_SERVER_URL");

    // Omission rules of the result records.
    EXPECT_EQ(Json(PersonalAuthResult{}), (Json{{"success", false}}));
    EXPECT_EQ(Json(PersonalSimpleResult{.success = true, .id = 4}), (Json{{"success", true}, {"id", 4}}));
}

}  // namespace
}  // namespace mv
