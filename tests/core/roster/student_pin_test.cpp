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

class StudentPin : public ::testing::Test {
protected:
    void SetUp() override {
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
    ASSERT_TRUE(ResetStudentPin(app, 3, 2, 5, "홍길동"));
    auto sent = server.requests().back();
    EXPECT_EQ(sent.path, "/api/sync/student/pin/reset");
    EXPECT_EQ(Json::parse(sent.body),
              (Json{{"school_code", ""}, {"grade", 3}, {"class_num", 2}, {"number", 5}, {"name", "홍길동"}}));
    EXPECT_EQ(sent.headers.count("Authorization"), 0u) << "no school login, no token";
    EXPECT_EQ(sent.headers.at("Content-Type"), "application/json");

    app.setSession(App::defaultApiBase, "tok-1", "S123");
    OpRegistry ops;
    registerStudentPinOps(ops, app);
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

TEST_F(StudentPin, AnUnreachableServiceIsAConnectionFailure) {
    setenv("FORCE_SYNC_URL", "http://127.0.0.1:9", 1);
    const auto result = DeleteStudentPin(app, 3, 2, 5, "홍길동");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "서버 연결 실패: connection refused");
}

}  // namespace
}  // namespace mv
