// What the fake peers' routes share: JSON answers, the cross-origin headers and pre-flight answers of
// a peer that pages call from their own origin, and reading the caller's bearer token.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace mv::test {

// The headers that let a page on another origin read a peer's answers and send it JSON with a bearer
// token.
struct PageAccess {
    const char* headers = "Content-Type, Authorization";
    const char* methods = "GET, POST, OPTIONS";
};

inline void reply(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

inline void allowPages(httplib::Response& res, const PageAccess& access = {}) {
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Access-Control-Allow-Headers", access.headers);
    res.set_header("Access-Control-Allow-Methods", access.methods);
}

// A JSON answer that pages may read.
inline void replyToPages(httplib::Response& res, int status, const nlohmann::json& body) {
    allowPages(res);
    reply(res, status, body);
}

// Answers the pre-flight requests for the paths `pattern` matches (a regular expression): 204, pages
// allowed.
inline void answerPreflight(httplib::Server& http, const std::string& pattern, PageAccess access = {}) {
    http.Options(pattern, [access](const httplib::Request&, httplib::Response& res) {
        allowPages(res, access);
        res.status = 204;
    });
}

// For a peer that pages call on every path: every answer carries the headers and every pre-flight is
// answered.
inline void allowPagesEverywhere(httplib::Server& http, const PageAccess& access) {
    http.set_default_headers({{"Access-Control-Allow-Origin", "*"},
                              {"Access-Control-Allow-Headers", access.headers},
                              {"Access-Control-Allow-Methods", access.methods}});
    http.Options(R"(.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

// The token of an "Authorization: Bearer <token>" header; empty when there is none.
inline std::string bearerOf(const httplib::Request& req) {
    constexpr std::string_view prefix = "Bearer ";
    const std::string header = req.get_header_value("Authorization");
    return header.starts_with(prefix) ? header.substr(prefix.size()) : std::string();
}

inline bool hasBearer(const httplib::Request& req) { return !bearerOf(req).empty(); }

}  // namespace mv::test
