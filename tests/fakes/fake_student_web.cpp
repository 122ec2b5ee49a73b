#include "fakes/fake_student_web.hpp"

namespace mv::test {

namespace {

using Json = nlohmann::json;

void allowPages(httplib::Response& res) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Headers", "Content-Type, Authorization");
    res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
}

void answerJson(httplib::Response& res, int status, const Json& body) {
    allowPages(res);
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

bool hasBearer(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    return header.size() > prefix.size() && header.starts_with(prefix);
}

Json describe(const FakeStudentWeb::Assignment& a) {
    return {{"id", a.id}, {"body", a.body}, {"status", a.status}, {"publish_calls", a.publishCalls}};
}

}  // namespace

std::vector<FakeStudentWeb::Assignment> FakeStudentWeb::assignments() const {
    std::lock_guard lock(mu_);
    return assignments_;
}

void FakeStudentWeb::install(LoopbackServer& server) {
    auto& http = server.http();
    http.Options(R"(/api/assignments(/.*)?)", [](const httplib::Request&, httplib::Response& res) {
        allowPages(res);
        res.status = 204;
    });
    http.Post("/api/assignments", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        if (refuse_ || !hasBearer(req)) {
            answerJson(res, 401, {{"error", "unauthorized"}});
            return;
        }
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.value("title", Json()).is_string()) {
            answerJson(res, 400, {{"error", "title is required"}});
            return;
        }
        Assignment created{"asg-" + std::to_string(assignments_.size() + 1), body, "draft"};
        assignments_.push_back(created);
        answerJson(res, 201, {{"id", created.id}, {"status", created.status}});
    });
    http.Post(R"(/api/assignments/([^/]+)/publish)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        if (refuse_ || !hasBearer(req)) {
            answerJson(res, 401, {{"error", "unauthorized"}});
            return;
        }
        const std::string id = req.matches[1];
        for (auto& a : assignments_) {
            if (a.id != id) continue;
            const Json body = Json::parse(req.body, nullptr, false);
            ++a.publishCalls;
            if (body.is_object() && body.value("publish", false)) a.status = "published";
            answerJson(res, 200, {{"id", a.id}, {"status", a.status}});
            return;
        }
        answerJson(res, 404, {{"error", "not found"}});
    });
    http.Get("/__fake/assignments", [this](const httplib::Request&, httplib::Response& res) {
        Json list = Json::array();
        std::lock_guard lock(mu_);
        for (const auto& a : assignments_) list.push_back(describe(a));
        answerJson(res, 200, list);
    });
    http.Post("/__fake/assignments/refuse", [this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        std::lock_guard lock(mu_);
        refuse_ = body.is_object() && body.value("refuse", false);
        answerJson(res, 200, {{"refuse", refuse_}});
    });
}

}  // namespace mv::test
