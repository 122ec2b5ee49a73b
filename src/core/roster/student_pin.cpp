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

Status postPinCall(App& app, std::string_view path, int grade, int classNum, int number,
                   std::string_view name) {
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
    if (response->status == 200) return {};
    const Json body = response->json();
    if (body.is_object()) {
        const auto error = body.find("error");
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

void registerStudentPinOps(OpRegistry& ops, App& app) {
    ops.add("ResetStudentPin", [&app](int grade, int classNum, int number, std::string name) {
        return ResetStudentPin(app, grade, classNum, number, name);
    });
    ops.add("DeleteStudentPin", [&app](int grade, int classNum, int number, std::string name) {
        return DeleteStudentPin(app, grade, classNum, number, name);
    });
}

}  // namespace mv
