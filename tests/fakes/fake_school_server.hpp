// The school's own server as the account client and the offline queue meet it, as a route group on a
// LoopbackServer: "/health", sign-in, sign-up, token refresh, "/api/auth/me", password reset, profile
// completion, the roster calls, the AI proxy's chat path, the plug-in list, file storage and shared form
// templates, with failures and delays a test can script; it answers browsers of any
// origin, as the page calls it directly. Not the product's server.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fakes/loopback_server.hpp"

namespace mv::test {

class FakeSchoolServer {
  public:
    // The password-reset code the fake always expects.
    static constexpr const char *kResetCode = "123456";

    struct Account {
        std::string email; // lower-case; the `login_id` of a sign-in
        std::string phone;
        std::string password;
        std::string id = "u-1";
        std::string name = "김교사";
        std::string role = "teacher";
        std::string schoolName = "마로빈타초등학교";
        std::string schoolCode = "marovinta_test";
        std::string department;
        std::string taskName;
        std::string position;
        std::string classPhone;
        int grade = 0;
        int classNum = 0;
        bool mustCompleteProfile = false;
    };

    // A student of the school's roster, listed by GET "/api/core/users?role=student".
    struct Student {
        std::string id;
        int number = 0;
        std::string name;
        int grade = 0;
        int classNum = 0;
        std::string gender;
    };

    // Adds the routes to `server` (before it starts). One fake may serve several servers in turn, so its
    // accounts and tokens outlive a server that is stopped and started again.
    void install(LoopbackServer &server);

    void addAccount(Account account);
    void addStudent(Student student);
    // An item of the to-do plug-in ("/api/plugins/todo/"): a JSON object with at least `id`, `title`,
    // `scope` and `is_completed`, listed as it was added.
    void addTodo(nlohmann::json item);
    // The plug-in's items as they stand now.
    std::vector<nlohmann::json> todos() const;
    // The next `count` requests to `path` answer `status` with `body` (which may be empty) instead.
    void failNext(const std::string &path, int status, std::string body, int count = 1);
    // The next `count` requests to `path` wait `delay` before they are answered.
    void delayNext(const std::string &path, std::chrono::milliseconds delay, int count = 1);
    // Forgets every issued token: calls that need one answer 401 until the next sign-in.
    void expireTokens();

    // The text of every answer of "/api/ai/proxy/chat" (signed-in callers only).
    void setAiReply(std::string text);

    // Tokens issued so far, newest last.
    std::vector<std::string> issuedTokens() const;
    // A valid token of the account at `index`, as a sign-in would give it.
    std::string issueToken(std::size_t index = 0);

    // One multipart upload to "/api/core/files/upload" as the fake read it, streamed: the part names in
    // the order they came, the file part's name, type and size, its first bytes (up to kKeptUploadBytes)
    // and the plain fields. Kept whole files are served again by GET "/api/core/files/<id>".
    struct Upload {
        std::string id;
        std::vector<std::string> partNames;
        std::string fileName;
        std::string contentType;
        std::uint64_t size = 0;
        std::string bytes;
        std::map<std::string, std::string> fields;
    };
    static constexpr std::size_t kKeptUploadBytes = 8u << 20;
    std::vector<Upload> uploads() const;
    // The list of GET "/api/core/plugins" (JSON objects as the server sends them).
    void setPlugins(nlohmann::json list);

    // Shared form templates ("/api/core/templates"): each a JSON object with `id`, `title`,
    // `source_filename`, `schema_json`, `body_json`, `content_hash` and `version`, listed as added. A push
    // replaces the entry of the same content hash (keeping its id) or adds one with a new id "tpl-N";
    // DELETE removes the entry of that id (404 when there is none).
    void addTemplate(nlohmann::json entry);
    std::vector<nlohmann::json> templates() const;

  private:
    struct Scripted {
        int status = 0;
        std::string body;
        int remaining = 0;
    };
    struct Delay {
        std::chrono::milliseconds delay{0};
        int remaining = 0;
    };

    // Under mu_: answers with the scripted failure of `path` when one is left.
    bool answerScripted(const std::string &path, httplib::Response &res);

    mutable std::mutex mu_;
    std::vector<Account> accounts_;
    std::map<std::string, std::size_t> tokens_;        // access token → account index
    std::map<std::string, std::size_t> refreshTokens_; // refresh token → account index
    std::vector<std::string> issued_;
    std::map<std::string, Scripted> failures_;
    std::map<std::string, Delay> delays_;
    int students_ = 0;
    std::vector<Student> roster_;
    std::string aiReply_ = "수업 시간에 바른 자세로 참여하며 맡은 일을 책임감 있게 해냄.";
    std::vector<nlohmann::json> todos_;
    std::vector<Upload> uploads_;
    std::vector<nlohmann::json> templates_;
    int templateIds_ = 0;
    nlohmann::json plugins_ = nlohmann::json::array(
        {{{"id", "todo"}, {"name", "할 일"}, {"group_code", "core"}, {"description", "학교 할 일 목록"},
          {"enabled", true}, {"icon", "check"}},
         {{"id", "ravaru"}, {"name", "전자문서"}, {"group_code", "docs"}, {"description", "전자문서 서명"},
          {"enabled", true}, {"icon", "file"}}});
};

} // namespace mv::test
