// Password reset of a school account: both requests and how their answers read.
#include "accounts/password_reset.hpp"

#include <gtest/gtest.h>

#include "core/startup/app.hpp"
#include "fakes/fake_school_server.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

// Each test gets a fake server with one known account and an app pointed at it. Members are
// destroyed in reverse order, so the server goes before the school object installed into it.
class PasswordReset : public ::testing::Test {
  protected:
    void SetUp() override {
        school.addAccount({.email = "kim@school.kr", .password = "old-password"});
        school.install(server);
        server.start();
        app.setApiBase(server.baseUrl());
    }

    test::FakeSchoolServer school;
    test::LoopbackServer server;
    App app;
};

TEST_F(PasswordReset, CodeThenNewPassword) {
    EXPECT_EQ(Json(ForgotPassword(app, "kim@school.kr")),
              (Json{{"ok", true}, {"message", "인증 코드를 이메일로 보냈습니다."}}));
    EXPECT_EQ(Json::parse(server.requests().back().body), (Json{{"email", "kim@school.kr"}}));
    // Someone who forgot the password has no session, so the request must go out without a token.
    EXPECT_EQ(server.requests().back().headers.count("Authorization"), 0u);

    // A wrong code does not use up the reset: the next call, with the right code, still succeeds.
    EXPECT_EQ(ResetPassword(app, "kim@school.kr", "000000", "new-password").error,
              "인증 코드가 올바르지 않습니다.");
    EXPECT_TRUE(ResetPassword(app, "kim@school.kr", test::FakeSchoolServer::kResetCode, "new-password").ok);
    EXPECT_EQ(Json::parse(server.requests().back().body),
              (Json{{"email", "kim@school.kr"}, {"code", "123456"}, {"new_password", "new-password"}}));
}

TEST_F(PasswordReset, AnswersWithoutUsableTextGetTheFixedTexts) {
    struct Case {
        const char *what;
        const char *path;
        int status;
        const char *body;
        Json expected;
    };
    // An error that is not a string gives way to the fixed text, while an empty string is taken as
    // given and then left out of the JSON, so the last row expects ok alone.
    const Case cases[] = {
        {"200 without message", "/api/auth/forgot-password", 200, "{}", {{"ok", true}}},
        {"200 not JSON", "/api/auth/forgot-password", 200, "ok", {{"ok", true}}},
        {"error as a number",
         "/api/auth/forgot-password",
         400,
         R"({"error":3})",
         {{"ok", false}, {"error", "비밀번호 초기화 요청 실패"}}},
        {"no body", "/api/auth/reset-password", 500, "", {{"ok", false}, {"error", "비밀번호 재설정 실패"}}},
        {"empty error text", "/api/auth/reset-password", 400, R"({"error":""})", {{"ok", false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // failNext plants the odd 200 answers as well as the errors; the path then decides which
        // call meets the planted answer.
        school.failNext(c.path, c.status, c.body);
        const BasicAPIResponse r = std::string(c.path) == "/api/auth/forgot-password"
                                       ? ForgotPassword(app, "kim@school.kr")
                                       : ResetPassword(app, "kim@school.kr", "123456", "x");
        EXPECT_EQ(Json(r), c.expected);
    }

    // Nothing listens on this port, so no HTTP status comes back and the connection text appears
    // instead of the reset one.
    app.setApiBase("http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()));
    EXPECT_EQ(Json(ResetPassword(app, "a", "b", "c")),
              (Json{{"ok", false}, {"error", "서버에 연결할 수 없습니다"}}));
}

} // namespace
} // namespace mv
