// The student-PIN calls against a fake sync service: the body they send and the errors they return.
#include "core/roster/student_pin.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "fakes/fake_sync_service.hpp"
#include "fakes/loopback_server.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

// Sends the PIN calls to a loopback server through FORCE_SYNC_URL. script is declared before
// server because the routes keep using it, so the server is destroyed first. The variable belongs
// to the whole process, so TearDown removes it for the tests that follow.
class StudentPin : public ::testing::Test {
protected:
    void SetUp() override {
        // The routes are in place before serving starts, so no request can meet a server without
        // them.
        test::addSyncServiceRoutes(server, script);
        test::startServing(server);
        setenv("FORCE_SYNC_URL", server.baseUrl().c_str(), 1);
    }
    void TearDown() override { unsetenv("FORCE_SYNC_URL"); }

    test::FakeSyncScript script;
    test::LoopbackServer server;
    App app;
};

TEST_F(StudentPin, BothCallsPostTheStudentWithTheSessionsSchoolAndToken) {
    // No session has been set yet, so the school code goes out as an empty string and the body
    // still has all five fields.
    ASSERT_TRUE(ResetStudentPin(app, 3, 2, 5, "홍길동"));
    auto sent = server.requests().back();
    EXPECT_EQ(sent.path, "/api/sync/student/pin/reset");
    EXPECT_EQ(Json::parse(sent.body),
              (Json{{"school_code", ""}, {"grade", 3}, {"class_num", 2}, {"number", 5}, {"name", "홍길동"}}));
    EXPECT_EQ(sent.headers.count("Authorization"), 0u) << "no school login, no token";
    EXPECT_EQ(sent.headers.at("Content-Type"), "application/json");

    // The session names the default API base, yet the next request still reaches the loopback
    // server: FORCE_SYNC_URL wins over it.
    app.setSession(App::defaultApiBase, "tok-1", "S123");
    OpRegistry ops;
    registerStudentPinOps(ops, app);
    // Through the registry the arguments are positional: grade, class, number, name.
    ASSERT_TRUE(ops.invoke("DeleteStudentPin", Json::array({1, 4, 12, "김철수"})));
    sent = server.requests().back();
    EXPECT_EQ(sent.path, "/api/sync/student/pin/delete");
    EXPECT_EQ(Json::parse(sent.body).at("school_code"), "S123");
    EXPECT_EQ(sent.headers.at("Authorization"), "Bearer tok-1");
}

TEST_F(StudentPin, FailuresCarryTheServersErrorOrTheStatus) {
    struct Case {
        int status;
        const char* body;
        const char* error;
    };
    // Only a non-empty string under "error" is passed on. An empty body, HTML, an empty string or
    // an object falls back to the status code. 201 is a failure too, so a 2xx status alone does
    // not mean success.
    for (const Case c :
         {Case{404, R"({"error":"등록된 학생 기기가 없습니다."})", "등록된 학생 기기가 없습니다."},
          Case{500, "", "서버 오류: HTTP 500"}, Case{500, "<html>oops</html>", "서버 오류: HTTP 500"},
          Case{403, R"({"error":""})", "서버 오류: HTTP 403"},
          Case{400, R"({"error":{"code":1}})", "서버 오류: HTTP 400"},
          Case{201, "{}", "서버 오류: HTTP 201"}}) {
        SCOPED_TRACE(c.status);
        script.script("/api/sync/student/pin/reset", {c.status, c.body, {}});
        const auto result = ResetStudentPin(app, 3, 2, 5, "홍길동");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
    }
}

TEST_F(StudentPin, StatusIsTheSchoolsRegistrationsAndFollowsResetAndRemoval) {
    // The value "yes" is not a boolean and must come back as false, not as a registration.
    script.setPinStatus("학교 1", Json{{"3_2_1_김하늘", true}, {"3_2_2_이바다", false}, {"3_2_3_박가람", "yes"}});
    OpRegistry ops;
    registerStudentPinOps(ops, app);
    EXPECT_EQ(ops.invoke("GetStudentPinStatus", Json::array({"학교 1"})).value(),
              (Json{{"3_2_1_김하늘", true}, {"3_2_2_이바다", false}, {"3_2_3_박가람", false}}));
    // A raw blank cannot stand in an HTTP request line, so this path matches only when the client
    // escaped it and the server decoded it again.
    EXPECT_EQ(server.requests().back().path, "/api/sync/student/pin/status/학교 1")
        << "the code travels as one path segment";
    EXPECT_EQ(server.requests().back().headers.count("Authorization"), 0u);

    // The school must be the one whose status was scripted, since both calls below take the school
    // code from the session.
    app.setSession(App::defaultApiBase, "tok-1", "학교 1");
    // Keys read grade_class_number_name, so this call concerns 3_2_1_김하늘. The two students start
    // with opposite values, which makes the removal (true to false) and the reset (false to true)
    // both visible.
    ASSERT_TRUE(DeleteStudentPin(app, 3, 2, 1, "김하늘"));
    ASSERT_TRUE(ResetStudentPin(app, 3, 2, 2, "이바다"));
    const Json after = GetStudentPinStatus(app, "학교 1").value();
    EXPECT_EQ(after.at("3_2_1_김하늘"), false);
    EXPECT_EQ(after.at("3_2_2_이바다"), true);
    EXPECT_EQ(server.requests().back().headers.count("Authorization"), 0u) << "the status is read without a token";

    // Taken just before the call, so that an unwanted request would raise the count.
    const auto asked = server.requests().size();
    EXPECT_EQ(GetStudentPinStatus(app, "").value(), Json::object());
    EXPECT_EQ(server.requests().size(), asked) << "no school, no request";
}

TEST_F(StudentPin, AStatusThatIsNotOkIsAnError) {
    struct Case {
        int status;
        const char* body;
        const char* error;
    };
    const std::string path = "/api/sync/student/pin/status/S1";
    // A 200 reply is not enough: ok must be true and status must be an object. Unparsable text
    // gives the same message, while a 503 is reported by its status code.
    for (const Case c : {Case{200, R"({"ok":false,"status":{}})", "기기 등록 상태를 읽을 수 없습니다"},
                         Case{200, R"({"ok":true,"status":[]})", "기기 등록 상태를 읽을 수 없습니다"},
                         Case{200, "not json", "기기 등록 상태를 읽을 수 없습니다"},
                         Case{503, "", "서버 오류: HTTP 503"}}) {
        SCOPED_TRACE(c.body);
        script.script(path, {c.status, c.body, {}});
        const auto result = GetStudentPinStatus(app, "S1");
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, c.error);
    }
}

TEST_F(StudentPin, AnUnreachableServiceIsAConnectionFailure) {
    // Replaces the address from SetUp with a loopback port where no server is expected to listen,
    // so the connection is refused at once and no reply is involved.
    setenv("FORCE_SYNC_URL", "http://127.0.0.1:9", 1);
    const auto result = DeleteStudentPin(app, 3, 2, 5, "홍길동");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "서버 연결 실패: connection refused");
}

}  // namespace
}  // namespace mv
