#include "fakes/fake_admin_web.hpp"

namespace mv::test {

using Json = nlohmann::json;

void FakeAnnouncements::set(Json list) {
    std::lock_guard lock(mu_);
    list_ = std::move(list);
}

void FakeAnnouncements::installAnnouncementRoutes(LoopbackServer& server) {
    // The page reads the admin web from its own origin, so the answers allow any origin.
    server.http().Get("/api/announcements/active", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(mu_);
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content(Json{{"announcements", list_}}.dump(), "application/json");
    });
    server.http().Post("/__fake/announcements", [this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        if (!body.is_array()) {
            res.status = 400;
            return;
        }
        set(body);
        res.set_content("{}", "application/json");
    });
}

}  // namespace mv::test
