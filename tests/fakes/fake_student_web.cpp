/*
 * Stores posted assignments as drafts and marks them published through a second POST, both only
 * for callers with a bearer token. The handlers and assignments() share one list and a refusal
 * switch under mu_. The "/__fake/" routes check no token: one lists what was stored, the other
 * sets the switch that makes both assignment routes answer 401. The handlers capture `this`, so
 * the object must outlive the server's use of them.
 */
#include "fakes/fake_student_web.hpp"

#include "fakes/peer_answers.hpp"

namespace mv::test {

namespace {

using Json = nlohmann::json;

Json describe(const FakeStudentWeb::Assignment& a) {
    return {{"id", a.id}, {"body", a.body}, {"status", a.status}, {"publish_calls", a.publishCalls}};
}

}  // namespace

std::vector<FakeStudentWeb::Assignment> FakeStudentWeb::assignments() const {
    std::lock_guard lock(mu_);
    // The copy is made before the lock is released, so callers can read it while requests still
    // arrive.
    return assignments_;
}

void FakeStudentWeb::install(LoopbackServer& server) {
    auto& http = server.http();
    answerPreflight(http, R"(/api/assignments(/.*)?)");
    http.Post("/api/assignments", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        if (refuse_ || !hasBearer(req)) {
            replyToPages(res, 401, {{"error", "unauthorized"}});
            return;
        }
        // Malformed JSON gives a discarded value instead of throwing; it is no object, so it ends
        // in the 400 below.
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.value("title", Json()).is_string()) {
            replyToPages(res, 400, {{"error", "title is required"}});
            return;
        }
        // Ids follow the list size, "asg-1" first, and stay unique only while nothing is removed.
        Assignment created{"asg-" + std::to_string(assignments_.size() + 1), body, "draft"};
        assignments_.push_back(created);
        replyToPages(res, 201, {{"id", created.id}, {"status", created.status}});
    });
    http.Post(R"(/api/assignments/([^/]+)/publish)", [this](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu_);
        if (refuse_ || !hasBearer(req)) {
            replyToPages(res, 401, {{"error", "unauthorized"}});
            return;
        }
        const std::string id = req.matches[1];
        for (auto& a : assignments_) {
            if (a.id != id) continue;
            const Json body = Json::parse(req.body, nullptr, false);
            // Counted even when the body lacks `publish`: true; such a call still answers 200 with
            // the status unchanged.
            ++a.publishCalls;
            if (body.is_object() && body.value("publish", false)) a.status = "published";
            replyToPages(res, 200, {{"id", a.id}, {"status", a.status}});
            return;
        }
        replyToPages(res, 404, {{"error", "not found"}});
    });
    http.Get("/__fake/assignments", [this](const httplib::Request&, httplib::Response& res) {
        Json list = Json::array();
        std::lock_guard lock(mu_);
        for (const auto& a : assignments_) list.push_back(describe(a));
        replyToPages(res, 200, list);
    });
    http.Post("/__fake/assignments/refuse", [this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        std::lock_guard lock(mu_);
        // A body that is not an object, or has no `refuse`, turns refusal off.
        refuse_ = body.is_object() && body.value("refuse", false);
        replyToPages(res, 200, {{"refuse", refuse_}});
    });
}

}  // namespace mv::test
