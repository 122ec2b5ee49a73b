/*
 * Plays the account side of a web service from maps in memory: accounts and backups by e-mail,
 * tokens pointing back to an e-mail. Each route runs inside one wrapper that takes the mutex,
 * gives a scripted failure precedence, parses the body and only then calls the route's own code.
 * Signing up leaves an account unverified; verifying or logging in issues the bearer token that
 * the profile and backup routes look up. The setters take the same mutex, so a test can change
 * state between requests.
 */
#include "fakes/fake_personal_service.hpp"

#include <nlohmann/json.hpp>

#include "fakes/peer_answers.hpp"

namespace mv::test {

namespace {

using Json = nlohmann::json;

// A missing key and a value that is not a string both give "", so the routes need only one check
// for absent input.
std::string text(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void FakePersonalService::addAccount(const std::string& email, const std::string& password, const std::string& name,
                                     bool verified) {
    std::lock_guard lock(mu_);
    accounts_[email] = Account{password, name, verified, false};
}

// Keeps one script per path: a second call for the same path replaces the first, including what
// was left of its count.
void FakePersonalService::failNext(const std::string& path, int status, std::string body, int count) {
    std::lock_guard lock(mu_);
    failures_[path] = Failure{status, std::move(body), count};
}

// The counter behind the token names is not reset, so a token issued later differs from the
// forgotten ones: after personal-token-1 comes personal-token-2.
void FakePersonalService::expireTokens() {
    std::lock_guard lock(mu_);
    tokens_.clear();
}

std::string FakePersonalService::backup(const std::string& email) {
    std::lock_guard lock(mu_);
    return backups_[email];
}

void FakePersonalService::setBackup(const std::string& email, std::string dataJson) {
    std::lock_guard lock(mu_);
    backups_[email] = std::move(dataJson);
}

int FakePersonalService::pushes() {
    std::lock_guard lock(mu_);
    return pushes_;
}

// The caller must hold mu_. Status and body are copied out before the entry can be erased. With a
// count of 2, the first call leaves 1, the second reaches 0 and removes the script, and the third
// finds nothing and returns false.
bool FakePersonalService::takeFailure(const std::string& path, int& status, std::string& body) {
    const auto it = failures_.find(path);
    if (it == failures_.end() || it->second.remaining <= 0) return false;
    status = it->second.status;
    body = it->second.body;
    if (--it->second.remaining == 0) failures_.erase(it);
    return true;
}

void FakePersonalService::install(LoopbackServer& server) {
    // Wraps a route's code in the shared steps. The route is captured by copy, because the handler
    // lives on in the server after install() has returned. The mutex stays held while the route
    // runs, so route code must not call the public methods, which lock it again.
    auto handle = [this](auto&& body) {
        return [this, body](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu_);
            int status = 0;
            std::string failure;
            // Checked before the body is parsed and before any token lookup, so a scripted failure
            // also answers malformed or unauthenticated requests.
            if (takeFailure(req.path, status, failure)) {
                res.status = status;
                res.set_content(failure, "application/json");
                return;
            }
            // An empty body counts as {}, which lets GET requests through. Parsing is told not to
            // throw; broken JSON gives a discarded value, which is not an object and ends in 400.
            const Json in = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
            if (!in.is_object()) return reply(res, 400, {{"error", "잘못된 요청입니다."}});
            body(in, req, res);
        };
    };
    // Needs mu_ held and an existing account. Earlier tokens of the same account stay valid.
    auto authBody = [this](const std::string& email) {
        const std::string token = "personal-token-" + std::to_string(++issued_);
        tokens_[token] = email;
        return Json{{"token", token}, {"email", email}, {"name", accounts_[email].name}, {"school_name", "마로초등학교"}};
    };

    server.http().Post("/api/personal/signup", handle([this](const Json& in, const httplib::Request&, httplib::Response& res) {
        const std::string email = text(in, "email");
        if (email.empty() || text(in, "password").empty()) return reply(res, 400, {{"error", "이메일과 비밀번호를 입력하세요."}});
        if (accounts_.contains(email)) return reply(res, 409, {{"error", "이미 가입된 이메일입니다."}});
        accounts_[email] = Account{text(in, "password"), text(in, "name"), false, false};
        reply(res, 201, {{"message", "인증 코드를 이메일로 보냈습니다."}});
    }));
    server.http().Post("/api/personal/verify", handle([this, authBody](const Json& in, const httplib::Request&, httplib::Response& res) {
        const std::string email = text(in, "email");
        // An unknown e-mail and a wrong code get the same answer.
        if (!accounts_.contains(email) || text(in, "code") != kCode)
            return reply(res, 400, {{"error", "인증 코드가 올바르지 않습니다."}});
        accounts_[email].verified = true;
        reply(res, 200, authBody(email));
    }));
    server.http().Post("/api/personal/login", handle([this, authBody](const Json& in, const httplib::Request&, httplib::Response& res) {
        const std::string email = text(in, "email");
        const auto it = accounts_.find(email);
        if (it == accounts_.end() || it->second.password != text(in, "password"))
            return reply(res, 401, {{"error", "이메일 또는 비밀번호가 올바르지 않습니다."}});
        // Reached only with the right password: an unverified account gets 401 for a wrong one and
        // 403 for the right one.
        if (!it->second.verified)
            return reply(res, 403, {{"error", "이메일 인증이 필요합니다."}, {"needs_verification", true}});
        reply(res, 200, authBody(email));
    }));
    server.http().Post("/api/personal/resend-code", handle([](const Json&, const httplib::Request&, httplib::Response& res) {
        reply(res, 200, Json::object());
    }));
    server.http().Post("/api/personal/forgot-password", handle([](const Json&, const httplib::Request&, httplib::Response& res) {
        reply(res, 200, {{"message", "비밀번호 재설정 코드를 이메일로 보냈습니다."}});
    }));
    server.http().Post("/api/personal/reset-password", handle([this](const Json& in, const httplib::Request&, httplib::Response& res) {
        const auto it = accounts_.find(text(in, "email"));
        if (it == accounts_.end() || text(in, "code") != kCode)
            return reply(res, 400, {{"error", "인증 코드가 올바르지 않습니다."}});
        it->second.password = text(in, "new_password");
        reply(res, 200, {{"message", "비밀번호가 변경되었습니다."}});
    }));
    server.http().Get("/api/personal/me", handle([this](const Json&, const httplib::Request& req, httplib::Response& res) {
        const auto token = tokens_.find(bearerOf(req));
        if (token == tokens_.end()) return reply(res, 401, {{"error", "인증이 필요합니다."}});
        const Account& account = accounts_[token->second];
        reply(res, 200, {{"email", token->second}, {"name", account.name}, {"school_name", "마로초등학교"},
                         {"grade", 3}, {"class_num", 2}, {"cloud_ai_consent", account.cloudAiConsent}});
    }));
    // The personal roster backup: one opaque text per account, replaced by every push.
    server.http().Post("/api/personal/sync/push", handle([this](const Json& in, const httplib::Request& req, httplib::Response& res) {
        const auto token = tokens_.find(bearerOf(req));
        if (token == tokens_.end()) return reply(res, 401, {{"error", "인증이 필요합니다."}});
        const auto data = in.find("data_json");
        // The timestamp only has to be present; its type and value are not looked at.
        if (data == in.end() || !data->is_string() || !in.contains("timestamp"))
            return reply(res, 400, {{"error", "data_json이 필요합니다."}});
        backups_[token->second] = data->get<std::string>();
        // Counts stored pushes only, since scripted failures, 401 and 400 have returned before
        // this point.
        ++pushes_;
        reply(res, 200, {{"ok", true}});
    }));
    server.http().Get("/api/personal/sync/pull", handle([this](const Json&, const httplib::Request& req, httplib::Response& res) {
        const auto token = tokens_.find(bearerOf(req));
        if (token == tokens_.end()) return reply(res, 401, {{"error", "인증이 필요합니다."}});
        // An account without a backup gets "" here, not an error.
        reply(res, 200, {{"data_json", backups_[token->second]}});
    }));
}

}  // namespace mv::test
