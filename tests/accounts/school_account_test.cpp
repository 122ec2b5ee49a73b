// The school-server account client against a fake school server: what a sign-in sends, how a reply
// becomes the session, the offline fallbacks, and the password re-check.
#include "accounts/school_account.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "ai/airouting.hpp"
#include "core/startup/log_ring.hpp"
#include "core/roster/offline_queue.hpp"
#include "core/store/store_fixture.hpp"
#include "fakes/fake_school_server.hpp"
#include "platform/shell.hpp"
#include "util/log.hpp"
#include "util/password.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The same text covers an unknown identifier and a wrong password, so the offline answer does not
// tell which of them was wrong.
constexpr const char *kOfflineMismatch = "오프라인 모드에서는 연결이 끊어지기 전 성공했던 계정으로만 "
                                         "로그인할 수 있습니다 (아이디/비밀번호 불일치)";

// Stands in for the desktop window: it records emitted events in order and answers the other calls
// with empty results, so a test can check announcements without any user interface.
class EventShell final : public platform::Shell {
  public:
    void emit(std::string_view event, const Json &payload) override {
        events.emplace_back(std::string(event), payload);
    }
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions &) override {
        return std::nullopt;
    }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions &) override {
        return std::nullopt;
    }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view) override { return {}; }

    std::vector<std::pair<std::string, Json>> events;
};

// Puts the app in school mode with one complete teacher account on the fake server. The local
// store from StoreTest holds the offline login cache, so a test can sign in online, stop the
// server and sign in again.
class SchoolAccount : public test::StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        school.addAccount({.email = "kim@school.kr",
                           .phone = "010-1234-5678",
                           .password = "pw-1234",
                           .id = "u-9",
                           .name = "김교사",
                           .schoolCode = "S100",
                           .position = "담임교사",
                           .grade = 3,
                           .classNum = 2});
        school.install(server);
        server.start();
        app.setModeAndApiBase("school", server.baseUrl());
    }

    // Searches from the newest request backwards, since a test may have called the same path
    // before. When the path was not requested the result is a JSON null, which equals none of the
    // expected objects.
    Json lastBody(const std::string &path) {
        const auto requests = server.requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->path == path)
                return Json::parse(it->body);
        return nullptr;
    }

    // The phone column holds a hash of the identifier, even when that is an e-mail, so the lookup
    // has to hash the same text. Exactly one row is demanded: signing in again must not add a
    // second.
    bool cached(std::string_view id) {
        return db().scalar<std::int64_t>("SELECT COUNT(*) FROM local_users WHERE phone = ?",
                                         hashDeterministic(id))
                   .value()
                   .value_or(0) == 1;
    }

    // After the stop the app is pointed at a port nobody listens on, so later calls fail to
    // connect instead of receiving an HTTP error; only the former leads to the offline paths.
    void stopServer() {
        server.stop();
        app.setApiBase("http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()));
    }

    test::FakeSchoolServer school;
    test::LoopbackServer server;
};

// What is sent and what is cached follow different rules. For sending, an identifier is trimmed,
// and an e-mail is also lower-cased and goes out as login_id, while a phone number goes out as
// phone. The cache keeps the blanks and the capitals.
TEST_F(SchoolAccount, IdentifierIsSentNormalisedAndCachedAsTyped) {
    struct Case {
        const char *typed;
        Json sent;
    };
    const Case cases[] = {
        {" Kim@School.KR ", {{"login_id", "kim@school.kr"}, {"password", "pw-1234"}}},
        {"010-1234-5678", {{"phone", "010-1234-5678"}, {"password", "pw-1234"}}},
        {" 010-1234-5678\t", {{"phone", "010-1234-5678"}, {"password", "pw-1234"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        const LoginResult result = Login(app, c.typed, "pw-1234");
        ASSERT_TRUE(result.success) << result.error;
        EXPECT_EQ(lastBody("/api/auth/login"), c.sent);
        EXPECT_TRUE(cached(c.typed)) << "the cache keys the identifier exactly as typed";
        EXPECT_EQ(app.state().authToken, result.token);
    }
    // The result is checked as JSON here because that form also shows which members are left out.
    const Json result = Json(Login(app, "kim@school.kr", "pw-1234"));
    EXPECT_EQ(result.at("user_id"), "u-9");
    EXPECT_EQ(result.at("user_name"), "김교사");
    EXPECT_EQ(result.at("school_name"), "마로빈타초등학교");
    EXPECT_EQ(result.at("school_code"), "S100");
    EXPECT_EQ(result.at("grade"), 3);
    // A false is_offline is omitted altogether, so readers must treat its absence as online.
    EXPECT_FALSE(result.contains("is_offline"));
    EXPECT_EQ(app.state().schoolCode, "S100");
}

// Feeds reply bodies straight to the parser, without a server. Each failing body breaks one rule
// and names the message it must give, which also fixes the order of the checks where several parts
// are missing.
TEST(ParseLoginResponse, RepliesBecomeResultsOrTheirMessages) {
    // Wraps a user object in an otherwise valid reply. A school is added only when the case brings
    // none, so the cases about a broken school keep their own.
    const auto withUser = [](Json user) {
        Json school{{"name", "마로초"}, {"code", "S1"}};
        if (!user.contains("school"))
            user["school"] = school;
        return Json{{"token", "tok"}, {"refresh_token", "ref"}, {"user", user}}.dump();
    };
    struct Case {
        const char *what;
        std::string body;
        std::string error;
    };
    // The empty-token row also has a user without school, name or role, yet expects the format
    // message: the token is checked before the user's details. In the last two rows the name is
    // missing and only a real JSON true would excuse that; false and the text "true" do not.
    const Case failures[] = {
        {"not JSON", "<html>", "서버 응답을 해석할 수 없습니다"},
        {"not an object", "[1]", "서버 응답을 해석할 수 없습니다"},
        {"no token", R"({"user":{"name":"a","role":"t","school":{"name":"s"}}})",
         "로그인 응답 형식이 올바르지 않습니다"},
        {"empty token", R"({"token":"","user":{}})", "로그인 응답 형식이 올바르지 않습니다"},
        {"user not an object", R"({"token":"t","user":"kim"})", "로그인 응답 형식이 올바르지 않습니다"},
        {"school without name", withUser({{"name", "a"}, {"role", "t"}, {"school", {{"code", "S1"}}}}),
         "계정의 학교 정보가 없습니다. 서버에서 사용자 계정의 학교 설정을 확인해주세요"},
        {"school not an object", withUser({{"name", "a"}, {"role", "t"}, {"school", "마로초"}}),
         "계정의 학교 정보가 없습니다. 서버에서 사용자 계정의 학교 설정을 확인해주세요"},
        {"no role", withUser({{"name", "a"}}), "로그인 응답에 사용자 정보가 부족합니다"},
        {"no name, flag false", withUser({{"role", "teacher"}, {"must_complete_profile", false}}),
         "로그인 응답에 사용자 정보가 부족합니다"},
        {"no name, flag as text", withUser({{"role", "teacher"}, {"must_complete_profile", "true"}}),
         "로그인 응답에 사용자 정보가 부족합니다"},
    };
    for (const Case &c : failures) {
        SCOPED_TRACE(c.what);
        const auto parsed = parseLoginResponse(c.body);
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message, c.error);
    }

    // An account issued without a name must be able to sign in so that its owner can complete the
    // profile; the flag is passed on and the name stays empty.
    const auto issued = parseLoginResponse(withUser({{"role", "teacher"}, {"must_complete_profile", true}}));
    ASSERT_TRUE(issued) << issued.error().message;
    EXPECT_TRUE(issued->must_complete_profile);
    EXPECT_TRUE(issued->user_name.empty());

    // Members of the wrong type do not fail the login; they fall back to an empty text or 0. A
    // whole number written as 3.0 is still accepted as 3.
    const auto numbers = parseLoginResponse(
        withUser({{"id", 42}, {"name", "김"}, {"role", "teacher"}, {"grade", 3.0}, {"class_num", "2"}}));
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->user_id, "") << "a numeric id is not an id";
    EXPECT_EQ(numbers->grade, 3);
    EXPECT_EQ(numbers->class_num, 0) << "a number sent as text counts as none";
    EXPECT_EQ(numbers->school_code, "S1");
    EXPECT_EQ(numbers->refresh_token, "ref");
    EXPECT_TRUE(numbers->success);
    // A fraction is cut off, not rounded: 3.9 becomes 3.
    EXPECT_EQ(parseLoginResponse(withUser({{"name", "김"}, {"role", "t"}, {"grade", 3.9}}))->grade, 3);
}

// A rejection the server really answered must change nothing: the earlier token stays, no row is
// cached, and the login does not go over to offline mode.
TEST_F(SchoolAccount, RejectedLoginKeepsTheEarlierSessionAndTheCache) {
    ASSERT_TRUE(Login(app, "kim@school.kr", "pw-1234").success);
    const std::string token = app.state().authToken;
    // The successful login above left a cache row. Removing it makes the count of 0 below prove
    // that no rejected login wrote one.
    ASSERT_TRUE(db().run("DELETE FROM local_users"));

    struct Case {
        const char *what;
        int status;
        const char *body;
        const char *error;
    };
    // Rejections without a usable error text give an empty error, so success has to be read from
    // the flag and not from the text. The last row shows that status 200 alone is not enough: the
    // body must also pass the parser.
    for (const Case &c :
         {Case{"401 with body", 401, R"({"error":"비밀번호가 틀렸습니다"})", "비밀번호가 틀렸습니다"},
          Case{"401 without body", 401, "", ""}, Case{"500 not JSON", 500, "oops", ""},
          Case{"200 without school", 200, R"({"token":"x","user":{"name":"a","role":"t"}})",
               "계정의 학교 정보가 없습니다. 서버에서 사용자 계정의 학교 설정을 확인해주세요"}}) {
        SCOPED_TRACE(c.what);
        school.failNext("/api/auth/login", c.status, c.body);
        const LoginResult result = Login(app, "kim@school.kr", "pw-1234");
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(app.state().authToken, token);
        EXPECT_EQ(count("local_users"), 0);
    }
}

// Signs in once with a leading blank, then goes offline. The server would treat the identifier
// with and without the blank as one account, but the cache finds only the spelling it was given.
TEST_F(SchoolAccount, UnreachableServerFallsBackToTheCacheUnderTheTypedIdentifier) {
    const LoginResult online = Login(app, " Kim@school.kr", "pw-1234");
    ASSERT_TRUE(online.success);
    stopServer();
    // With the session emptied, a token or school code seen later must have been restored from the
    // cache.
    app.setSession(app.state().apiBase, "", "");

    const LoginResult trimmed = Login(app, "Kim@school.kr", "pw-1234");
    EXPECT_EQ(trimmed.error, kOfflineMismatch) << "the offline key is the identifier as typed";
    EXPECT_EQ(app.state().authToken, "");

    const LoginResult offline = Login(app, " Kim@school.kr", "pw-1234");
    ASSERT_TRUE(offline.success) << offline.error;
    EXPECT_TRUE(offline.is_offline);
    // The cache returns the token the server issued at the last online login, not a made-up one.
    EXPECT_EQ(offline.token, online.token);
    EXPECT_EQ(offline.user_name, "김교사");
    EXPECT_EQ(app.state().authToken, online.token);
    EXPECT_EQ(app.state().schoolCode, "S100");

    EXPECT_EQ(Login(app, " Kim@school.kr", "wrong").error, kOfflineMismatch);
}

TEST_F(SchoolAccount, TokenAndPasswordNeverReachTheLog) {
    // The ring has to be installed before the logins, or their lines would not be in it. One login
    // runs online and one offline, so both paths are covered.
    installLogRing();
    ASSERT_TRUE(Login(app, "kim@school.kr", "pw-1234").success);
    stopServer();
    ASSERT_TRUE(Login(app, "kim@school.kr", "pw-1234").success);
    logLine("[Test] after the logins");
    const std::string logs = getRecentLogs();
    // Finding the marker shows that the ring works at all; with an empty log the searches below
    // would pass without meaning anything.
    ASSERT_NE(logs.find("[Test] after the logins"), std::string::npos);
    // Only the start of a token is searched for, so a line with a shortened token would be found
    // too.
    EXPECT_EQ(logs.find("school-token-"), std::string::npos);
    EXPECT_EQ(logs.find("school-refresh-"), std::string::npos);
    EXPECT_EQ(logs.find("pw-1234"), std::string::npos);
}

// The e-mail is trimmed and lower-cased, then sent both as login_id and as email. Members that
// were not filled in still go out, as empty texts or 0; the queued offline form of the same
// request leaves them out.
TEST_F(SchoolAccount, OnlineSignUpSendsEveryMemberAndIsNotCached) {
    const LoginResult result = RegisterWithEmail(app, RegisterRequest{.school_code = "S200",
                                                                      .school_name = "새빛초",
                                                                      .name = "이교사",
                                                                      .phone = "010-2222-3333",
                                                                      .email = " Lee@School.KR ",
                                                                      .password = "pw-5678",
                                                                      .role = "teacher"});
    ASSERT_TRUE(result.success) << result.error;
    EXPECT_EQ(lastBody("/api/auth/register"), (Json{{"school_code", "S200"},
                                                    {"school_name", "새빛초"},
                                                    {"name", "이교사"},
                                                    {"login_id", "lee@school.kr"},
                                                    {"phone", "010-2222-3333"},
                                                    {"email", "lee@school.kr"},
                                                    {"password", "pw-5678"},
                                                    {"role", "teacher"},
                                                    {"class_phone", ""},
                                                    {"department", ""},
                                                    {"task_name", ""},
                                                    {"position", ""},
                                                    {"grade", 0},
                                                    {"class_num", 0}}));
    EXPECT_EQ(app.state().authToken, result.token);
    EXPECT_EQ(app.state().schoolCode, "S200");
    // Unlike a login, an online sign-up writes no offline cache row, although it does start a
    // session.
    EXPECT_EQ(count("local_users"), 0);

    struct Case {
        const char *what;
        int status;
        const char *body;
        const char *error;
    };
    // An error text from the server is shown as it is, and an empty one is replaced by the fixed
    // text. A 200 is refused even though it carries a token, because this status does not count as
    // a completed sign-up.
    for (const Case &c :
         {Case{"exists", 400, R"({"error":"user already exists"})", "user already exists"},
          Case{"200 is not a sign-up", 200, R"({"token":"t","user":{}})", "회원가입에 실패했습니다"},
          Case{"empty error", 422, R"({"error":""})", "회원가입에 실패했습니다"}}) {
        SCOPED_TRACE(c.what);
        school.failNext("/api/auth/register", c.status, c.body);
        EXPECT_EQ(
            Register(app, RegisterRequest{.name = "박", .phone = "010-9", .password = "p", .role = "teacher"})
                .error,
            c.error);
    }
    EXPECT_EQ(lastBody("/api/auth/register").at("email"), "") << "Register sends no e-mail";
}

// Without a server the sign-up is kept in a local queue and the teacher may work at once under a
// made-up token. The same data also feeds the login cache, which the second half checks.
TEST_F(SchoolAccount, SignUpWhileServerIsDownIsQueuedAndCanSignInOffline) {
    stopServer();
    // The e-mail holds only blanks, so the phone number becomes the identifier. Its leading blank
    // is deliberate and must survive everywhere below.
    const LoginResult result = RegisterWithEmail(app, RegisterRequest{.school_code = "S300",
                                                                      .school_name = "한빛중",
                                                                      .name = "최교사",
                                                                      .phone = " 010-4444-5555",
                                                                      .email = "  ",
                                                                      .password = "pw-9",
                                                                      .role = "teacher",
                                                                      .grade = 2});
    ASSERT_TRUE(result.success) << result.error;
    EXPECT_TRUE(result.is_offline);
    // The made-up token and user id are fixed prefixes followed by the identifier as typed, blank
    // included.
    EXPECT_EQ(result.token, "offline_token_signup_ 010-4444-5555");
    EXPECT_EQ(result.user_id, "offline_user_ 010-4444-5555");
    EXPECT_EQ(result.user_name, "최교사");
    EXPECT_EQ(result.grade, 2);
    EXPECT_EQ(app.state().authToken, result.token);
    EXPECT_EQ(app.state().schoolCode, "S300");

    // The queued payload contains the password, so the row is stored encrypted and must be
    // decrypted before parsing.
    const Json queued = Json::parse(securecrypto::Decrypt(
        db().scalar<std::string>("SELECT payload_json FROM offline_registrations").value().value()));
    // The blank e-mail, the class number 0 and the other unfilled members are absent, while grade
    // 2 is kept because it has a value.
    EXPECT_EQ(queued, (Json{{"school_code", "S300"},
                            {"school_name", "한빛중"},
                            {"name", "최교사"},
                            {"phone", " 010-4444-5555"},
                            {"password", "pw-9"},
                            {"role", "teacher"},
                            {"grade", 2}}));

    app.setSession(app.state().apiBase, "", "");
    // The identifier needs its leading blank again, since the cache looks for the text as typed.
    // The school code returns with it, although no server ever confirmed this account.
    const LoginResult offline = Login(app, " 010-4444-5555", "pw-9");
    ASSERT_TRUE(offline.success) << offline.error;
    EXPECT_EQ(offline.token, "offline_token_signup_ 010-4444-5555");
    EXPECT_EQ(app.state().schoolCode, "S300");
}

TEST_F(SchoolAccount, SignUpThatCannotBeKeptSaysWhy) {
    stopServer();
    // Without the local database there is no place for the queue, so with the server down as well
    // the sign-up has to fail openly. The message joins the general text with the store's own
    // reason.
    app.secureDB.reset();
    const LoginResult result = Register(app, RegisterRequest{.name = "김", .phone = "010", .password = "p"});
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "오프라인 등록 정보를 저장할 수 없습니다: 로컬 DB가 초기화되지 않았습니다");
    // No session may start for a sign-up that was kept nowhere.
    EXPECT_EQ(app.state().authToken, "");
}

// The checks run in a fixed order: session first, then name, then position. The first call has
// valid values and still fails, because nobody is signed in.
TEST_F(SchoolAccount, CompleteProfileChecksFirstThenSendsTrimmedValues) {
    EXPECT_EQ(CompleteProfile(app, "김", 1, 1, "담임").error,
              "로그인 세션이 만료되었습니다. 다시 로그인해주세요.");
    ASSERT_TRUE(Login(app, "kim@school.kr", "pw-1234").success);
    EXPECT_EQ(CompleteProfile(app, "  ", 1, 1, "담임").error, "이름을 입력해주세요.");
    EXPECT_EQ(CompleteProfile(app, "김", 1, 1, "\t").error, "교직 구분을 입력해주세요.");

    // Class number 0 is sent to the server, yet the result's JSON leaves it out, so the two
    // expectations below differ in that member.
    const CompleteProfileResult saved = CompleteProfile(app, " 김새봄 ", 4, 0, " 교과전담교사 ");
    ASSERT_TRUE(saved.success) << saved.error;
    EXPECT_EQ(lastBody("/api/core/users/complete-profile"),
              (Json{{"name", "김새봄"}, {"grade", 4}, {"class_num", 0}, {"position", "교과전담교사"}}));
    EXPECT_EQ(server.requests().back().headers.at("Authorization"), "Bearer " + app.state().authToken);
    EXPECT_EQ(Json(saved),
              (Json{{"success", true}, {"user_name", "김새봄"}, {"grade", 4}, {"position", "교과전담교사"}}));

    // An error that is a number gives the fixed text; a text from the server, as in the next
    // answer, is passed on.
    school.failNext("/api/core/users/complete-profile", 400, R"({"error":7})");
    EXPECT_EQ(CompleteProfile(app, "김", 1, 1, "담임").error, "프로필 저장에 실패했습니다.");
    school.failNext("/api/core/users/complete-profile", 403, R"({"error":"권한이 없습니다"})");
    EXPECT_EQ(CompleteProfile(app, "김", 1, 1, "담임").error, "권한이 없습니다");
    stopServer();
    EXPECT_EQ(CompleteProfile(app, "김", 1, 1, "담임").error, "서버에 연결할 수 없습니다.");
    // A base address that cannot be parsed fails before anything is sent, and gets another message
    // than a server that does not answer.
    app.setApiBase("not an address");
    EXPECT_EQ(CompleteProfile(app, "김", 1, 1, "담임").error, "요청 생성에 실패했습니다.");
}

// A right password is not enough: the identifier must also belong to the teacher whose session is
// open. The re-check reads the server or the cache, but must not alter the session or the cache.
TEST_F(SchoolAccount, PasswordRecheckConfirmsOnlyTheSignedInTeacher) {
    school.addAccount({.email = "other@school.kr", .password = "other-pw", .id = "u-2", .name = "다른교사"});
    EXPECT_EQ(VerifyTeacherPassword(app, "kim@school.kr", "pw-1234").error().message,
              "로그인 계정 정보를 찾을 수 없습니다. 다시 로그인해 주세요.");

    ASSERT_TRUE(Login(app, "Kim@School.kr", "pw-1234").success);
    // This snapshot is compared after the re-checks; the extra account's successful password check
    // would otherwise be able to replace the token unnoticed.
    const AppState before = app.state();
    server.clearRequests();
    // The blank in front and the small letters differ from what was typed at login, so online the
    // two identifiers are compared in their normalised form.
    EXPECT_TRUE(VerifyTeacherPassword(app, " kim@school.kr", "pw-1234").value());
    EXPECT_EQ(lastBody("/api/auth/login"), (Json{{"login_id", "kim@school.kr"}, {"password", "pw-1234"}}));
    EXPECT_EQ(VerifyTeacherPassword(app, "kim@school.kr", "nope").error().message,
              "아이디 또는 비밀번호가 올바르지 않습니다.");
    // An empty 401 body offers no text to pass on, so the fixed password message appears.
    school.failNext("/api/auth/login", 401, "");
    EXPECT_EQ(VerifyTeacherPassword(app, "kim@school.kr", "nope").error().message,
              "비밀번호가 일치하지 않습니다");
    // Another valid account of the same school is not the teacher at this computer.
    EXPECT_EQ(VerifyTeacherPassword(app, "other@school.kr", "other-pw").error().message,
              "사용자 아이디가 일치하지 않습니다");
    EXPECT_EQ(app.state().authToken, before.authToken);
    // The one row comes from the login at the top of the test.
    EXPECT_EQ(count("local_users"), 1) << "a re-check caches nothing";

    // Offline: the cache answers, and the session stays exactly as it was.
    stopServer();
    // The cached row belongs to S100, and an offline login would put that code into the session. A
    // different value set here shows that the re-check leaves it alone.
    app.setSchoolCode("CURRENT");
    // Offline the identifier is written exactly as at login, capitals included, because the cache
    // knows no other spelling.
    EXPECT_EQ(VerifyTeacherPassword(app, "Kim@School.kr", "wrong").error().message, kOfflineMismatch);
    EXPECT_TRUE(VerifyTeacherPassword(app, "Kim@School.kr", "pw-1234").value());
    EXPECT_EQ(app.state().authToken, before.authToken);
    EXPECT_EQ(app.state().schoolCode, "CURRENT");

    // A refreshed token still belongs to the same teacher; after a logout nobody is signed in.
    SetToken(app, "refreshed-token");
    std::this_thread::sleep_for(50ms); // its background lookup sees a known school code and ends at once
    EXPECT_TRUE(VerifyTeacherPassword(app, "Kim@School.kr", "pw-1234").value());
    Logout(app);
    // The cache still holds the right password, so this refusal comes from the missing session
    // alone.
    EXPECT_FALSE(VerifyTeacherPassword(app, "Kim@School.kr", "pw-1234"));
}

// In personal mode the profile saved on this computer decides. Before one exists there is no
// password to compare, which has its own message.
TEST_F(SchoolAccount, PersonalModeRecheckUsesTheLocalProfile) {
    app.setModeAndApiBase("personal", server.baseUrl());
    EXPECT_EQ(VerifyTeacherPassword(app, "a", "b").error().message, "등록된 비밀번호가 없습니다");
    ASSERT_TRUE(SavePersonalProfile(
        app, PersonalProfile{
                 .loginId = "teacher01", .name = "김", .email = "Kim@Mail.kr", .password = "local-pw-1"}));
    struct Case {
        const char *id;
        const char *password;
        const char *error;
    };
    // Either the login id or the e-mail of the profile identifies the teacher, without regard to
    // capitals or outer blanks. An empty id matches neither of them, and an empty error column
    // marks the rows that must succeed.
    for (const Case &c : {Case{" Teacher01 ", "local-pw-1", ""}, Case{"kim@mail.kr", "local-pw-1", ""},
                          Case{"someone", "local-pw-1", "사용자 아이디가 일치하지 않습니다"},
                          Case{"", "local-pw-1", "사용자 아이디가 일치하지 않습니다"},
                          Case{"teacher01", "wrong", "비밀번호가 일치하지 않습니다"}}) {
        SCOPED_TRACE(c.id);
        const auto verified = VerifyTeacherPassword(app, c.id, c.password);
        // A success needs two things: the call returned a value, and that value is true. Testing
        // the result alone would accept a returned false.
        if (*c.error == '\0')
            EXPECT_TRUE(verified && *verified);
        else
            EXPECT_EQ(verified.error().message, c.error);
    }
    EXPECT_TRUE(server.requests().empty()) << "no server is asked in personal mode";
}

// Follows the token through login, restart and logout, together with the school code that is
// fetched when only a token is known.
TEST_F(SchoolAccount, TokenStateAndSchoolCodeLookup) {
    EXPECT_FALSE(IsLoggedIn(app));
    ASSERT_TRUE(Login(app, "kim@school.kr", "pw-1234").success);
    const std::string token = GetToken(app);
    EXPECT_TRUE(IsLoggedIn(app));

    // A kept token adopted at start: the school code comes from "/api/auth/me" in the background.
    app.setSession(app.state().apiBase, "", "");
    // Setting a token without a known school code starts the lookup, and the token is readable at
    // once without waiting for the answer.
    SetToken(app, token);
    EXPECT_EQ(GetToken(app), token);
    // The lookup runs in the background, so the test polls up to 200 times at 10 ms, about 2
    // seconds, and stops as soon as the code arrives.
    for (int i = 0; i < 200 && app.state().schoolCode.empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(app.state().schoolCode, "S100");
    EXPECT_EQ(server.requests().back().headers.at("Authorization"), "Bearer " + token);

    // Known code: no lookup. No token: no lookup.
    server.clearRequests();
    // First both token and code are present; after the session is emptied both are missing.
    // Neither state may cause a request.
    loadSchoolCodeIfNeeded(app);
    app.setSession(app.state().apiBase, "", "");
    loadSchoolCodeIfNeeded(app);
    EXPECT_TRUE(server.requests().empty());

    app.setSession(app.state().apiBase, token, "S100");
    // Logging out drops the token but keeps the school code and the base address, which belong to
    // the installation more than to the session.
    Logout(app);
    EXPECT_EQ(GetToken(app), "");
    EXPECT_EQ(app.state().schoolCode, "S100");
    EXPECT_EQ(GetAPIBase(app), server.baseUrl());
}

TEST_F(SchoolAccount, BaseAddressLosesTrailingSlashesAndIsAnnounced) {
    EventShell shell;
    // The app only points at this local shell, so the pointer is cleared at the end: the shell is
    // gone before the fixture's app is destroyed.
    app.ctx = &shell;
    SetAPIBase(app, "http://10.0.0.5:5200///");
    // This equals what the first call stored after cutting its three slashes, so nothing changes,
    // yet a second event is expected.
    SetAPIBase(app, "http://10.0.0.5:5200");
    EXPECT_EQ(GetAPIBase(app), "http://10.0.0.5:5200");
    ASSERT_EQ(shell.events.size(), 2u) << "announced also when unchanged";
    // The event carries the address without its trailing slashes, not the text passed in.
    EXPECT_EQ(shell.events[0], (std::pair<std::string, Json>{"api-base-changed", "http://10.0.0.5:5200"}));
    app.ctx = nullptr;
}

// With a school session, AI requests go through the school server. The reply text comes back
// unchanged, and the prompt travels as the second message of the chat, at index 1.
TEST_F(SchoolAccount, SignedInTeacherDraftsThroughTheSchoolServersAiProxy) {
    ASSERT_TRUE(Login(app, "kim@school.kr", "pw-1234").success);
    school.setAiReply("모둠 활동에서 친구의 의견을 존중함.");
    const auto text = GenerateAISyncTiered(app, "gpt-4o-mini", "행동특성 초안", "standard", "general");
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "모둠 활동에서 친구의 의견을 존중함.");
    const Json sent = lastBody("/api/ai/proxy/chat");
    EXPECT_EQ(sent["messages"][1]["content"], "행동특성 초안");

    // A server without the route answers 404: the screens tell that apart from a server that is down.
    school.failNext("/api/ai/proxy/chat", 404, "");
    // The HTTP status is part of the message, so callers can recognise this case; a change of the
    // wording would break them.
    const auto missing = GenerateAISyncTiered(app, "gpt-4o-mini", "행동특성 초안", "standard", "general");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "AI 서버 HTTP 404");
}

// Only status 200 counts as connected. Even 204, a success in HTTP terms, is refused, as are the
// error statuses.
TEST_F(SchoolAccount, ConnectionIsHealthAnswering200InTime) {
    EXPECT_TRUE(CheckConnection(app));
    struct Case {
        const char *what;
        int status;
    };
    for (const Case &c : {Case{"204", 204}, Case{"503", 503}, Case{"404", 404}}) {
        SCOPED_TRACE(c.what);
        school.failNext("/health", c.status, "");
        EXPECT_FALSE(CheckConnection(app));
    }
    // The planted delay of 2.5 s exceeds the 2 s limit, so the check must give up although a good
    // answer was on its way.
    school.delayNext("/health", 2500ms);
    EXPECT_FALSE(CheckConnection(app)) << "slower than 2 s";
    stopServer();
    EXPECT_FALSE(CheckConnection(app));
}

} // namespace
} // namespace mv
