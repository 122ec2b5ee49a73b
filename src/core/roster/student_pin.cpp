/*
 * Talks to the sync service about students' PINs. Reset and delete share one POST that differs
 * only in its path and carries the school code and token from the app's state. The status query is
 * a GET that takes the school code from its caller and sends no token. Connection failures and
 * refusals come back as messages for the teacher, and the status reply is checked and reduced to
 * plain booleans before the page sees it.
 */
#include "core/roster/student_pin.hpp"

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "core/services/endpoints.hpp"
#include "rpc/op_registry.hpp"
#include "util/http.hpp"

namespace mv {

using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A school's whole map of student keys: far below this even for a large school.
constexpr std::size_t kMaxPinStatusBytes = 4 * 1024 * 1024;

Status postPinCall(App& app, std::string_view path, int grade, int classNum, int number,
                   std::string_view name) {
    // One copy of the state supplies both the school code and the token, so the two belong
    // together within a request.
    const AppState state = app.state();
    http::Request request = http::jsonRequest("POST", ResolvedSyncURL(app) + std::string(path),
                                              Json{{"school_code", state.schoolCode},
                                                   {"grade", grade},
                                                   {"class_num", classNum},
                                                   {"number", number},
                                                   {"name", name}});
    request.bearer = state.authToken;
    request.timeout = 5s;
    const auto response = http::send(request);
    if (!response) return fail("서버 연결 실패: " + response.error().message);
    // Only 200 is success, and its body is not read; other 2xx codes count as errors.
    if (response->status == 200) return {};
    const Json body = response->json();
    if (body.is_object()) {
        const auto error = body.find("error");
        // The service's own message is preferred when it is a non-empty text. A 500 with
        // {"error":""} falls through to the general message, "서버 오류: HTTP 500".
        if (error != body.end() && error->is_string() && !error->get_ref<const std::string&>().empty())
            return fail(error->get<std::string>());
    }
    return fail("서버 오류: HTTP " + std::to_string(response->status));
}

}  // namespace

Status ResetStudentPin(App& app, int grade, int classNum, int number, std::string_view name) {
    return postPinCall(app, "/api/sync/student/pin/reset", grade, classNum, number, name);
}

Status DeleteStudentPin(App& app, int grade, int classNum, int number, std::string_view name) {
    return postPinCall(app, "/api/sync/student/pin/delete", grade, classNum, number, name);
}

Result<Json> GetStudentPinStatus(App& app, std::string_view schoolCode) {
    if (schoolCode.empty()) return Json::object();
    http::Request request;
    // The code is escaped because it becomes one path segment; a slash in it would otherwise
    // change the route.
    request.url = ResolvedSyncURL(app) + "/api/sync/student/pin/status/" + http::escapePathSegment(schoolCode);
    request.timeout = 5s;
    request.maxBodyBytes = kMaxPinStatusBytes;
    const auto response = http::send(request);
    if (!response) return fail("서버 연결 실패: " + response.error().message);
    if (response->status != 200) return fail("서버 오류: HTTP " + std::to_string(response->status));
    const Json body = response->json();
    const auto status = body.is_object() ? body.find("status") : body.end();
    // The object check must come first, since value() throws on any other JSON type. "ok" has to
    // be the boolean true: a missing member or the number 1 is refused.
    if (!body.is_object() || body.value("ok", Json()) != Json(true) || status == body.end() || !status->is_object())
        return fail("기기 등록 상태를 읽을 수 없습니다");
    Json map = Json::object();
    // Only a real boolean true counts as registered, so {"a":true,"b":1} becomes
    // {"a":true,"b":false}.
    for (const auto& [key, registered] : status->items()) map[key] = registered.is_boolean() && registered.get<bool>();
    return map;
}

void registerStudentPinOps(OpRegistry& ops, App& app) {
    ops.add("GetStudentPinStatus",
            [&app](std::string schoolCode) { return GetStudentPinStatus(app, schoolCode); });
    ops.add("ResetStudentPin", [&app](int grade, int classNum, int number, std::string name) {
        return ResetStudentPin(app, grade, classNum, number, name);
    });
    ops.add("DeleteStudentPin", [&app](int grade, int classNum, int number, std::string name) {
        return DeleteStudentPin(app, grade, classNum, number, name);
    });
}

}  // namespace mv
