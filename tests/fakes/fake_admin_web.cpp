/*
 * Keeps feedback reports and announcements in memory and serves them as JSON over HTTP. A posted
 * report is checked, stored with its arrival time, and from then on found by contact email, one
 * page at a time. Announcements are a single list that is replaced as a whole, either by a direct
 * call or by a control route. Handlers run on the server's threads while tests call in from their
 * own, so each class guards its state with its own mutex.
 */
#include "fakes/fake_admin_web.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "fakes/peer_answers.hpp"

namespace mv::test {

namespace {

using Json = nlohmann::json;

std::string nowText() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // gmtime_r fills a local struct, so handlers on several threads don't share a static buffer.
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// atoi gives 0 for text that isn't a number, so "abc", "0" and "-3" all end in the fallback.
int positiveParam(const httplib::Request& req, const char* name, int fallback) {
    if (!req.has_param(name)) return fallback;
    const int value = std::atoi(req.get_param_value(name).c_str());
    return value > 0 ? value : fallback;
}

}  // namespace

std::vector<Json> FakeFeedbackDesk::received() const {
    std::lock_guard lock(mu_);
    return reports_;
}

void FakeFeedbackDesk::install(LoopbackServer& server) {
    auto& http = server.http();
    // The pages call the admin web from their own origin.
    answerPreflight(http, R"(/api/feedback(/mine)?)");
    http.Post("/api/feedback", [this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        // Failed parsing gives a discarded value rather than an exception. The object test must
        // come first, because value() throws on anything that isn't an object.
        if (!body.is_object() || !body.value("title", Json()).is_string() ||
            !body.value("message", Json()).is_string()) {
            replyToPages(res, 400, {{"error", "제목과 내용이 필요합니다."}});
            return;
        }
        // One lock covers both lists, so an index names the same report in each. The id is the
        // size after the push: the first report gets 1, which matches i + 1 in the listing below.
        std::lock_guard lock(mu_);
        reports_.push_back(body);
        receivedAt_.push_back(nowText());
        replyToPages(res, 201, {{"success", true}, {"id", reports_.size()}});
    });
    http.Get("/api/feedback/mine", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string email = req.get_param_value("email");
        if (email.empty()) {
            replyToPages(res, 400, {{"error", "email is required"}});
            return;
        }
        const int page = positiveParam(req, "page", 1);
        const int pageSize = positiveParam(req, "page_size", 5);
        Json mine = Json::array();
        {
            std::lock_guard lock(mu_);
            // Newest first, as the admin web lists them.
            for (std::size_t i = reports_.size(); i-- > 0;) {
                const Json& report = reports_[i];
                if (report.value("contact_email", std::string()) != email) continue;
                mine.push_back({{"id", i + 1},
                                {"report_type", report.value("report_type", "bug")},
                                {"title", report.value("title", "")},
                                {"message", report.value("message", "")},
                                {"status", "reviewing"},
                                {"admin_note", kAnswer},
                                {"created_at", receivedAt_[i]},
                                {"updated_at", nowText()}});
            }
        }
        const int total = static_cast<int>(mine.size());
        // Rounds up: 11 reports at 5 a page give (11 + 4) / 5 = 3 pages. No reports still count as
        // one page.
        const int pages = std::max(1, (total + pageSize - 1) / pageSize);
        Json rows = Json::array();
        // Page 3 of those 11 covers index 10 only. Page 4 would start at 15, past the end, and
        // gives an empty list.
        for (int i = (page - 1) * pageSize; i < std::min(total, page * pageSize); ++i) rows.push_back(mine[i]);
        replyToPages(res, 200, {{"rows", rows}, {"total", total}, {"total_pages", pages}, {"page", page}});
    });
    http.Get("/__fake/feedback", [this](const httplib::Request&, httplib::Response& res) {
        replyToPages(res, 200, Json(received()));
    });
}

void FakeAnnouncements::set(Json list) {
    std::lock_guard lock(mu_);
    list_ = std::move(list);
}

void FakeAnnouncements::installAnnouncementRoutes(LoopbackServer& server) {
    // The page reads the admin web from its own origin, so the answers allow any origin.
    server.http().Get("/api/announcements/active", [this](const httplib::Request&, httplib::Response& res) {
        // Held while the list is turned into text, so a concurrent set() can't change it halfway.
        std::lock_guard lock(mu_);
        res.set_header("Access-Control-Allow-Origin", "*");
        res.set_content(Json{{"announcements", list_}}.dump(), "application/json");
    });
    server.http().Post("/__fake/announcements", [this](const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        // A body that isn't a list leaves the current one in place. No lock is taken here, since
        // set() takes the non-recursive mutex itself.
        if (!body.is_array()) {
            res.status = 400;
            return;
        }
        set(body);
        res.set_content("{}", "application/json");
    });
}

}  // namespace mv::test
