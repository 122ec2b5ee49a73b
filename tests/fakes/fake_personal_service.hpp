// The personal-account routes of the sync service ("/api/personal/…"), as a route group on a
// LoopbackServer: sign-up with a verification code, login, password reset and the account profile.
// The verification and reset code is always "123456".
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/loopback_server.hpp"

namespace mv::test {

class FakePersonalService {
public:
    static constexpr const char* kCode = "123456";

    struct Account {
        std::string password;
        std::string name;
        bool verified = false;
        bool cloudAiConsent = false;
    };

    // Adds the routes to `server` (before it starts).
    void install(LoopbackServer& server);

    // A ready account, as if signed up and verified.
    void addAccount(const std::string& email, const std::string& password, const std::string& name,
                    bool verified = true);
    // The next `count` requests to `path` answer `status` with `body` instead.
    void failNext(const std::string& path, int status, std::string body, int count = 1);
    // Forgets every issued token: the next "/api/personal/me" answers 401.
    void expireTokens();
    // The account's roster backup ("data_json" of the last push; "" when none), and setting it directly.
    std::string backup(const std::string& email);
    void setBackup(const std::string& email, std::string dataJson);
    // How many pushes the service has stored.
    int pushes();

private:
    bool takeFailure(const std::string& path, int& status, std::string& body);

    std::mutex mu_;
    std::map<std::string, Account> accounts_;
    std::map<std::string, std::string> tokens_;  // token → e-mail
    struct Failure {
        int status;
        std::string body;
        int remaining;
    };
    std::map<std::string, Failure> failures_;
    std::map<std::string, std::string> backups_;  // e-mail → data_json
    int pushes_ = 0;
    int issued_ = 0;
};

}  // namespace mv::test
