/*
 * Answers school searches over HTTP from a list held in memory. Tests fill that list or set one
 * fixed body, and the route reads both under the same mutex, so they can change while the server
 * runs. A request meets the fixed body first, then the key check, then the name search. The route
 * keeps a pointer to this object, which must therefore outlive the server's use of it.
 */
#include "fakes/fake_neis_school_info.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace mv::test {

using Json = nlohmann::json;

void FakeNeisSchoolInfo::addSchool(School school) {
    std::lock_guard lock(mu_);
    schools_.push_back(std::move(school));
}

void FakeNeisSchoolInfo::answerWith(std::string body) {
    std::lock_guard lock(mu_);
    fixed_ = std::move(body);
}

void FakeNeisSchoolInfo::install(LoopbackServer &server) {
    server.http().Get("/hub/schoolInfo", [this](const httplib::Request &req, httplib::Response &res) {
        std::lock_guard lock(mu_);
        res.status = 200;
        if (fixed_)
            return res.set_content(*fixed_, "application/json");
        if (req.get_param_value("KEY") != kKey) {
            // Refusals and empty results still carry status 200; a client tells them apart by CODE
            // inside RESULT.
            const Json refused{
                {"RESULT", {{"CODE", "ERROR-290"}, {"MESSAGE", "인증키가 유효하지 않습니다."}}}};
            return res.set_content(refused.dump(), "application/json");
        }
        const std::string wanted = req.get_param_value("SCHUL_NM");
        // A pSize that is missing, not a number or below 1 becomes 1, so such a search returns at
        // most one school.
        const std::size_t pageSize =
            static_cast<std::size_t>(std::max(1, std::atoi(req.get_param_value("pSize").c_str())));
        Json rows = Json::array();
        for (const School &s : schools_) {
            // An empty name is found at position 0 of every string, so it matches each school.
            if (s.name.find(wanted) == std::string::npos || rows.size() >= pageSize)
                continue;
            rows.push_back({{"SCHUL_NM", s.name},
                            {"SD_SCHUL_CODE", s.code},
                            {"ORG_RDNMA", s.address},
                            {"LCTN_SC_NM", s.region},
                            {"ATPT_OFCDC_SC_CODE", "B10"}});
        }
        if (rows.empty()) {
            const Json none{{"RESULT", {{"CODE", "INFO-200"}, {"MESSAGE", "해당하는 데이터가 없습니다."}}}};
            return res.set_content(none.dump(), "application/json");
        }
        const Json head{{"head",
                         {{{"list_total_count", rows.size()}},
                          {{"RESULT", {{"CODE", "INFO-000"}, {"MESSAGE", "정상 처리되었습니다."}}}}}}};
        const Json found{{"schoolInfo", {head, {{"row", rows}}}}};
        res.set_content(found.dump(), "application/json");
    });
}

} // namespace mv::test
