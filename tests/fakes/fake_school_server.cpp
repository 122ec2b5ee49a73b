/*
 * Imitates a school's server from vectors and maps in memory, so that client code can log in, read
 * lists, upload files and share templates over real HTTP. Most routes pass through a wrapper that
 * applies scripted delays and failures and holds the mutex; a second wrapper on top turns the
 * bearer token into an index into the account list. The file upload does these steps itself,
 * because it must read its body without the lock. Tests seed and inspect the same state through
 * the public methods, which take that mutex too, so route code must not call them.
 */
#include "fakes/fake_school_server.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "fakes/peer_answers.hpp"

namespace mv::test {

namespace {

using Json = nlohmann::json;

// Gives "" both for a missing key and for a value that is not a string, so callers test for
// emptiness alone.
std::string text(const Json &j, const char *key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Any JSON number is accepted and cut towards zero, so 3.7 gives 3. A missing key gives 0, and so
// does a number sent as text, such as "3".
int whole(const Json &j, const char *key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? static_cast<int>(it->get<double>()) : 0;
}

} // namespace

// Tokens refer to accounts by their position in this vector, so accounts may be appended but must
// not be removed or reordered while tokens exist. Duplicates are not checked here.
void FakeSchoolServer::addAccount(Account account) {
    std::lock_guard lock(mu_);
    accounts_.push_back(std::move(account));
}

void FakeSchoolServer::addStudent(Student student) {
    std::lock_guard lock(mu_);
    roster_.push_back(std::move(student));
}

void FakeSchoolServer::setStudents(std::vector<Student> students) {
    std::lock_guard lock(mu_);
    roster_ = std::move(students);
}

void FakeSchoolServer::addTodo(Json item) {
    std::lock_guard lock(mu_);
    todos_.push_back(std::move(item));
}

std::vector<Json> FakeSchoolServer::todos() const {
    std::lock_guard lock(mu_);
    return todos_;
}

void FakeSchoolServer::failNext(const std::string &path, int status, std::string body, int count) {
    std::lock_guard lock(mu_);
    failures_[path] = Scripted{status, std::move(body), count};
}

// Delays are kept apart from failures, so one path can have both: the request then waits first and
// fails afterwards. The upload route does not look at delays.
void FakeSchoolServer::delayNext(const std::string &path, std::chrono::milliseconds delay, int count) {
    std::lock_guard lock(mu_);
    delays_[path] = Delay{delay, count};
}

// Refresh tokens survive this, so a client can still get a new access token through
// "/api/auth/refresh".
void FakeSchoolServer::expireTokens() {
    std::lock_guard lock(mu_);
    tokens_.clear();
}

void FakeSchoolServer::setAiReply(std::string text) {
    std::lock_guard lock(mu_);
    aiReply_ = std::move(text);
}

// In order of issue, including tokens that have since been expired.
std::vector<std::string> FakeSchoolServer::issuedTokens() const {
    std::lock_guard lock(mu_);
    return issued_;
}

// The caller must hold mu_. Returns true when the response has been filled in, and the caller must
// then leave it alone. The script is dropped after its last use, so with a count of 2 the third
// request gets the route's own answer.
bool FakeSchoolServer::answerScripted(const std::string &path, httplib::Response &res) {
    const auto it = failures_.find(path);
    if (it == failures_.end())
        return false;
    res.status = it->second.status;
    res.set_content(it->second.body, "application/json");
    if (--it->second.remaining <= 0)
        failures_.erase(it);
    return true;
}

// Gives a test a token without a login request. The index must be the position of an existing
// account; it is not checked here, but the routes use it to index the account list. No refresh
// token comes with it.
std::string FakeSchoolServer::issueToken(std::size_t index) {
    std::lock_guard lock(mu_);
    const std::string token = "school-token-" + std::to_string(issued_.size() + 1);
    issued_.push_back(token);
    tokens_[token] = index;
    return token;
}

std::vector<FakeSchoolServer::Upload> FakeSchoolServer::uploads() const {
    std::lock_guard lock(mu_);
    return uploads_;
}

void FakeSchoolServer::setPlugins(Json list) {
    std::lock_guard lock(mu_);
    plugins_ = std::move(list);
}

// The entry is stored as given, including any "id", which is why the route that adds templates has
// to check its own ids against the list.
void FakeSchoolServer::addTemplate(Json entry) {
    std::lock_guard lock(mu_);
    templates_.push_back(std::move(entry));
}

std::vector<Json> FakeSchoolServer::templates() const {
    std::lock_guard lock(mu_);
    return templates_;
}

void FakeSchoolServer::install(LoopbackServer &server) {
    // Every route: a scripted delay first (outside the lock, so other requests go on), then a scripted
    // failure, then the route's own answer under the lock.
    auto handle = [this](auto body) {
        // The route's code is captured by copy, since the handler outlives install(). The object
        // itself is captured by pointer and must outlive the server's use of it.
        return [this, body](const httplib::Request &req, httplib::Response &res) {
            std::chrono::milliseconds wait{0};
            {
                std::lock_guard lock(mu_);
                // The count is lowered on arrival, not after the wait, so with a count of 1 a
                // second request that arrives during the first one's wait is not delayed.
                if (const auto it = delays_.find(req.path); it != delays_.end()) {
                    wait = it->second.delay;
                    if (--it->second.remaining <= 0)
                        delays_.erase(it);
                }
            }
            if (wait.count() > 0)
                std::this_thread::sleep_for(wait);
            // State is read only after the wait. If a test expires the tokens while a delayed
            // request sleeps, that request is answered 401.
            std::lock_guard lock(mu_);
            // Comes before the token check of the signed-in routes, so a scripted failure is
            // answered whether or not the token is valid.
            if (answerScripted(req.path, res))
                return;
            body(req, res);
        };
    };
    // Routes that need a valid bearer token; the account index is handed on.
    auto authed = [this, handle](auto body) {
        // Built on handle, so mu_ is already held during the token lookup and the route's code,
        // and the index stays in step with the account list.
        return handle([this, body](const httplib::Request &req, httplib::Response &res) {
            const auto it = tokens_.find(bearerOf(req));
            if (it == tokens_.end())
                return reply(res, 401, {{"error", "인증이 필요합니다."}});
            body(it->second, req, res);
        });
    };
    // Runs with mu_ held by handle and so adds the token directly; issueToken() would lock again.
    // Both names take their number before the token is recorded, so a first login gives
    // school-token-1 and school-refresh-1. A refresh then issues school-token-2 alone, and the
    // next login gives number 3 to both of its tokens.
    auto loginBody = [this](std::size_t index) {
        const Account &a = accounts_[index];
        const std::string token = "school-token-" + std::to_string(issued_.size() + 1);
        const std::string refresh = "school-refresh-" + std::to_string(issued_.size() + 1);
        issued_.push_back(token);
        tokens_[token] = index;
        refreshTokens_[refresh] = index;
        return Json{{"token", token},
                    {"refresh_token", refresh},
                    {"user",
                     {{"id", a.id},
                      {"name", a.name},
                      {"role", a.role},
                      {"department", a.department},
                      {"task_name", a.taskName},
                      {"position", a.position},
                      {"class_phone", a.classPhone},
                      {"grade", a.grade},
                      {"class_num", a.classNum},
                      {"must_complete_profile", a.mustCompleteProfile},
                      {"school", {{"name", a.schoolName}, {"code", a.schoolCode}}}}}};
    };
    // Broken JSON or a body that is not an object is treated as {}, so each route answers with its
    // own error for missing fields: a login gets 401, a registration 400.
    auto parsed = [](const httplib::Request &req) {
        const Json in = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
        return in.is_object() ? in : Json::object();
    };

    // The interface calls the school server straight from its page, so like the real server this one
    // lets any origin read its answers and send the bearer token.
    allowPagesEverywhere(server.http(), {.headers = "Authorization, Content-Type",
                                         .methods = "GET, POST, PUT, DELETE, OPTIONS"});

    server.http().Get("/health", handle([](const httplib::Request &, httplib::Response &res) {
                          reply(res, 200, {{"status", "ok"}});
                      }));

    // The client versions the school runs: this program's own unless a test scripts another answer.
    server.http().Get("/api/versions", handle([](const httplib::Request &, httplib::Response &res) {
                          reply(res, 200, {{"pellarine", {{"version", MAROVINTA_VERSION}}}});
                      }));

    server.http().Post("/api/auth/login",
                       handle([this, loginBody, parsed](const httplib::Request &req, httplib::Response &res) {
                           const Json in = parsed(req);
                           const std::string loginId = text(in, "login_id");
                           const std::string phone = text(in, "phone");
                           for (std::size_t i = 0; i < accounts_.size(); ++i) {
                               const Account &a = accounts_[i];
                               // The checks for empty input matter: without them a request lacking
                               // a phone would match every account that has no phone.
                               const bool named = (!loginId.empty() && loginId == a.email) ||
                                                  (!phone.empty() && phone == a.phone);
                               // A wrong password does not end the search, so two accounts sharing
                               // a phone number can still be told apart by their passwords.
                               if (named && text(in, "password") == a.password)
                                   return reply(res, 200, loginBody(i));
                           }
                           reply(res, 401, {{"error", "아이디 또는 비밀번호가 올바르지 않습니다."}});
                       }));

    server.http().Post("/api/auth/register",
                       handle([this, loginBody, parsed](const httplib::Request &req, httplib::Response &res) {
                           const Json in = parsed(req);
                           Account account{.email = text(in, "login_id"),
                                           .phone = text(in, "phone"),
                                           .password = text(in, "password")};
                           // Needs a name, a password and at least one of e-mail and phone.
                           if (text(in, "name").empty() || account.password.empty() ||
                               (account.email.empty() && account.phone.empty()))
                               return reply(res, 400, {{"error", "필수 항목이 누락되었습니다."}});
                           for (const Account &a : accounts_) {
                               // Blank fields are not compared, so any number of accounts may lack
                               // an e-mail or a phone. The answer is 400 with this English text,
                               // not 409.
                               if ((!account.email.empty() && account.email == a.email) ||
                                   (!account.phone.empty() && account.phone == a.phone))
                                   return reply(res, 400, {{"error", "user already exists"}});
                           }
                           // Numbered by position: with two accounts present the new one becomes
                           // u-3.
                           account.id = "u-" + std::to_string(accounts_.size() + 1);
                           account.name = text(in, "name");
                           account.role = text(in, "role");
                           account.schoolName = text(in, "school_name");
                           account.schoolCode = text(in, "school_code");
                           account.department = text(in, "department");
                           account.taskName = text(in, "task_name");
                           account.position = text(in, "position");
                           account.classPhone = text(in, "class_phone");
                           account.grade = whole(in, "grade");
                           account.classNum = whole(in, "class_num");
                           accounts_.push_back(std::move(account));
                           // The account has to be in the vector before this call, because
                           // loginBody reads it by index; the last position is the new one.
                           reply(res, 201, loginBody(accounts_.size() - 1));
                       }));

    server.http().Post("/api/auth/refresh",
                       handle([this, parsed](const httplib::Request &req, httplib::Response &res) {
                           const auto it = refreshTokens_.find(text(parsed(req), "refresh_token"));
                           if (it == refreshTokens_.end())
                               return reply(res, 401, {{"error", "다시 로그인해주세요."}});
                           // Only the access token is new. The refresh token stays registered and
                           // is sent back unchanged, so it can be used again.
                           const std::string token = "school-token-" + std::to_string(issued_.size() + 1);
                           issued_.push_back(token);
                           tokens_[token] = it->second;
                           reply(res, 200, {{"token", token}, {"refresh_token", it->first}});
                       }));

    server.http().Get("/api/auth/me",
                      authed([this](std::size_t index, const httplib::Request &, httplib::Response &res) {
                          const Account &a = accounts_[index];
                          reply(res, 200,
                                {{"id", a.id},
                                 {"name", a.name},
                                 {"role", a.role},
                                 {"school", {{"name", a.schoolName}, {"code", a.schoolCode}}}});
                      }));

    server.http().Post("/api/auth/forgot-password",
                       handle([this, parsed](const httplib::Request &req, httplib::Response &res) {
                           const std::string email = text(parsed(req), "email");
                           // Nothing is stored or sent: the code that the reset route expects is a
                           // constant.
                           for (const Account &a : accounts_)
                               if (!email.empty() && a.email == email)
                                   return reply(res, 200, {{"message", "인증 코드를 이메일로 보냈습니다."}});
                           reply(res, 404, {{"error", "등록되지 않은 이메일입니다."}});
                       }));

    server.http().Post("/api/auth/reset-password",
                       handle([this, parsed](const httplib::Request &req, httplib::Response &res) {
                           const Json in = parsed(req);
                           for (Account &a : accounts_) {
                               // Accounts without an e-mail are passed over, so a request that
                               // leaves the e-mail out ends in the 404 below instead of matching
                               // one of them.
                               if (a.email.empty() || a.email != text(in, "email"))
                                   continue;
                               // A known e-mail with a wrong code gives 400, an unknown e-mail
                               // 404.
                               if (text(in, "code") != kResetCode)
                                   return reply(res, 400, {{"error", "인증 코드가 올바르지 않습니다."}});
                               a.password = text(in, "new_password");
                               return reply(res, 200, {{"message", "비밀번호가 변경되었습니다."}});
                           }
                           reply(res, 404, {{"error", "등록되지 않은 이메일입니다."}});
                       }));

    server.http().Post(
        "/api/core/users/complete-profile",
        authed([this, parsed](std::size_t index, const httplib::Request &req, httplib::Response &res) {
            const Json in = parsed(req);
            Account &a = accounts_[index];
            // These four fields are always overwritten: one that the body leaves out becomes "" or
            // 0.
            a.name = text(in, "name");
            a.position = text(in, "position");
            a.grade = whole(in, "grade");
            a.classNum = whole(in, "class_num");
            a.mustCompleteProfile = false;
            reply(
                res, 200,
                {{"name", a.name}, {"grade", a.grade}, {"class_num", a.classNum}, {"position", a.position}});
        }));

    // The roster calls that the offline queue replays.
    server.http().Post("/api/core/users/add-student",
                       authed([this](std::size_t, const httplib::Request &, httplib::Response &res) {
                           // Only a counter moves, giving srv-1, srv-2 and so on. The roster is
                           // not changed, so the new student does not show up in the class list.
                           reply(res, 201, {{"id", "srv-" + std::to_string(++students_)}});
                       }));
    server.http().Post(
        "/api/core/users/delete-students-batch",
        authed([parsed](std::size_t, const httplib::Request &req, httplib::Response &res) {
            const Json in = parsed(req);
            const auto ids = in.find("ids");
            // Reports how many ids were sent, whether or not they exist; the roster stays as it
            // is. Without an array the count is 0.
            reply(res, 200, {{"deleted", ids != in.end() && ids->is_array() ? ids->size() : 0}});
        }));
    server.http().Delete("/api/core/users/students-by-class",
                         authed([](std::size_t, const httplib::Request &, httplib::Response &res) {
                             reply(res, 200, {{"ok", true}});
                         }));
    // The class lists the record screens read: students only, of the given grade and class when asked,
    // in the order they were added, at most `page_size` of them.
    server.http().Get("/api/core/users",
                      authed([this](std::size_t, const httplib::Request &req, httplib::Response &res) {
                          // A parameter that is missing or not a number gives 0, which the filters
                          // below take as "no restriction".
                          const auto number = [&req](const char *key) {
                              return req.has_param(key) ? std::atoi(req.get_param_value(key).c_str()) : 0;
                          };
                          const int grade = number("grade");
                          const int classNum = number("class_num");
                          // Without the parameter up to 100 students are returned; an explicit 0
                          // returns none.
                          const int pageSize = req.has_param("page_size") ? number("page_size") : 100;
                          Json users = Json::array();
                          const bool students = !req.has_param("role") || req.get_param_value("role") == "student";
                          // Asking for any role other than "student" walks an empty list and so
                          // gives no users. The loop works on a temporary copy of the roster,
                          // which lives until the loop ends.
                          for (const Student &s : students ? roster_ : std::vector<Student>{}) {
                              if ((grade > 0 && s.grade != grade) || (classNum > 0 && s.classNum != classNum))
                                  continue;
                              // Comes after the filter, so students of other classes do not use up
                              // the page.
                              if (static_cast<int>(users.size()) >= pageSize)
                                  break;
                              users.push_back({{"id", s.id},
                                               {"role", "student"},
                                               {"number", s.number},
                                               {"name", s.name},
                                               {"grade", s.grade},
                                               {"class_num", s.classNum},
                                               {"gender", s.gender},
                                               {"is_active", true}});
                          }
                          // Taken before the move below, which may leave the array empty. It
                          // counts the rows of this answer: 130 matching students with the default
                          // page size give a total of 100.
                          const auto total = users.size();
                          reply(res, 200, {{"users", std::move(users)}, {"total", total}});
                      }));
    // The AI proxy: the gateway's chat body ({"messages": [...], ...}) answered as one object with the
    // whole text, like the school server's relay to its cloud model.
    server.http().Post(
        "/api/ai/proxy/chat",
        authed([this, parsed](std::size_t, const httplib::Request &req, httplib::Response &res) {
            const Json in = parsed(req);
            const auto messages = in.find("messages");
            // Only the presence of a non-empty array is checked. The messages themselves are not
            // read; the reply is the text set by setAiReply().
            if (messages == in.end() || !messages->is_array() || messages->empty())
                return reply(res, 400, {{"error", "messages are required"}});
            reply(res, 200, {{"message", {{"role", "assistant"}, {"content", aiReply_}}}, {"done", true}});
        }));
    // The to-do plug-in: the list filtered like the local one ("all", a scope; "all", "active",
    // "completed"), toggling and deleting by id (an unknown id is 404).
    server.http().Get("/api/plugins/todo/",
                      authed([this](std::size_t, const httplib::Request &req, httplib::Response &res) {
                          const std::string scope = req.has_param("scope") ? req.get_param_value("scope") : "all";
                          const std::string status = req.has_param("status") ? req.get_param_value("status") : "all";
                          Json list = Json::array();
                          for (const Json &item : todos_) {
                              const bool done = item.value("is_completed", false);
                              // An item without a scope reads as "" and is therefore listed only
                              // when all scopes are asked for.
                              if (scope != "all" && text(item, "scope") != scope)
                                  continue;
                              // A finished item passes for "all" and "completed", an open one for
                              // "all" and "active". Any other status value filters nothing.
                              if ((status == "active" && done) || (status == "completed" && !done))
                                  continue;
                              list.push_back(item);
                          }
                          reply(res, 200, list);
                      }));
    // Call with mu_ held and use the iterator before the list changes. An unknown id gives end(),
    // which must be checked before use.
    auto todoAt = [this](const std::string &id) {
        return std::find_if(todos_.begin(), todos_.end(), [&](const Json &item) { return text(item, "id") == id; });
    };
    // The group in the pattern takes one path segment, the id. An item without "is_completed"
    // counts as open, so its first toggle completes it. The change is made in the stored item, so
    // later lists show it.
    server.http().Put(R"(/api/plugins/todo/([^/]+)/toggle)",
                      authed([this, todoAt](std::size_t, const httplib::Request &req, httplib::Response &res) {
                          const auto it = todoAt(req.matches[1]);
                          if (it == todos_.end())
                              return reply(res, 404, {{"error", "not found"}});
                          (*it)["is_completed"] = !it->value("is_completed", false);
                          reply(res, 200, *it);
                      }));
    server.http().Delete(R"(/api/plugins/todo/([^/]+))",
                         authed([this, todoAt](std::size_t, const httplib::Request &req, httplib::Response &res) {
                             const auto it = todoAt(req.matches[1]);
                             if (it == todos_.end())
                                 return reply(res, 404, {{"error", "not found"}});
                             todos_.erase(it);
                             reply(res, 200, {{"ok", true}});
                         }));
    // Plug-ins and files. The upload is read as a stream (only the first bytes of the file are kept), so
    // a test may send a file of any size without the fake holding it.
    server.http().Get("/api/core/plugins", authed([this](std::size_t, const httplib::Request &, httplib::Response &res) {
                          reply(res, 200, plugins_);
                      }));
    server.http().Post(
        "/api/core/files/upload",
        [this](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &reader) {
            // Decided before the body is read, but a 401 is sent only after the body has been
            // consumed. Tokens that expire during the transfer do not affect this upload.
            bool signedIn = false;
            {
                // The lock covers just the lookup. Holding it through the read would make every
                // other route wait for a slow upload.
                std::lock_guard lock(mu_);
                signedIn = tokens_.contains(bearerOf(req));
            }
            Upload up;
            std::string current;
            bool inFile = false;
            if (req.is_multipart_form_data()) {
                reader(
                    [&](const httplib::MultipartFormData &part) {
                        // Called at the start of each part, before its data. A part with a file
                        // name is the file; the others are form fields, and the data callback
                        // relies on the two variables set here to know which one it is in.
                        up.partNames.push_back(part.name);
                        current = part.name;
                        inFile = !part.filename.empty();
                        if (inFile) {
                            up.fileName = part.filename;
                            up.contentType = part.content_type;
                        }
                        return true;
                    },
                    [&](const char *data, std::size_t n) {
                        if (!inFile) {
                            // Appended, not assigned, because one field may arrive in several
                            // pieces.
                            up.fields[current].append(data, n);
                            return true;
                        }
                        // The size counts every byte received, while the stored bytes stop at the
                        // limit: with 10 bytes of room left, a piece of 64 adds 64 to the size but
                        // only 10 to the content. The two are equal exactly when the whole file
                        // was kept, which the download route relies on.
                        up.size += n;
                        if (up.bytes.size() < kKeptUploadBytes)
                            up.bytes.append(data, std::min(n, kKeptUploadBytes - up.bytes.size()));
                        return true;
                    });
            } else {
                // A body that is not multipart is read and dropped. No file name is set then, so a
                // signed-in request ends in the 400 below.
                reader([](const char *, std::size_t) { return true; });
            }
            std::lock_guard lock(mu_);
            // Same order as in the wrappers: a scripted failure goes before the token check.
            // Because it returns here, a failed upload is not recorded.
            if (answerScripted(req.path, res))
                return;
            if (!signedIn)
                return reply(res, 401, {{"error", "인증이 필요합니다."}});
            if (up.fileName.empty())
                return reply(res, 400, {{"error", "file is required"}});
            // Uploads are only ever appended, and this number and the append below share one lock,
            // so ids do not repeat: the third stored upload is file-3.
            up.id = "file-" + std::to_string(uploads_.size() + 1);
            const std::string type = up.contentType.empty() ? "application/octet-stream" : up.contentType;
            reply(res, 201,
                  {{"id", up.id},
                   {"file_name", up.fileName},
                   {"content_type", type},
                   {"size", up.size},
                   {"url", "/storage/" + up.id}});
            // Must stay after the reply, which still reads the fields moved from here.
            uploads_.push_back(std::move(up));
        });
    server.http().Get(R"(/api/core/files/([^/]+))",
                      authed([this](std::size_t, const httplib::Request &req, httplib::Response &res) {
                          for (const Upload &up : uploads_) {
                              // A file larger than the kept limit has fewer stored bytes than its
                              // size and is answered 404, so a download is never a cut-off file.
                              // An empty file has 0 of both and is served.
                              if (up.id != req.matches[1] || up.bytes.size() != up.size)
                                  continue;
                              res.status = 200;
                              res.set_content(up.bytes, up.contentType.empty() ? "application/octet-stream"
                                                                                : up.contentType.c_str());
                              return;
                          }
                          reply(res, 404, {{"error", "파일을 찾을 수 없습니다."}});
                      }));
    // Shared form templates.
    server.http().Get("/api/core/templates",
                      authed([this](std::size_t, const httplib::Request &, httplib::Response &res) {
                          // The vector becomes a JSON array, and with no templates the answer is
                          // [].
                          reply(res, 200, Json(templates_));
                      }));
    server.http().Post(
        "/api/core/templates",
        authed([this, parsed](std::size_t, const httplib::Request &req, httplib::Response &res) {
            const Json in = parsed(req);
            // Only these fields are taken over from the body; anything else in it is dropped.
            // Missing texts become "" and a version that is not an integer becomes 0.
            Json entry = {{"title", text(in, "title")},
                          {"source_filename", text(in, "source_filename")},
                          {"schema_json", text(in, "schema_json")},
                          {"body_json", text(in, "body_json")},
                          {"content_hash", text(in, "content_hash")},
                          {"version", in.contains("version") && in["version"].is_number_integer()
                                          ? in["version"].get<std::int64_t>() : 0}};
            if (text(entry, "content_hash").empty())
                return reply(res, 400, {{"error", "content_hash is required"}});
            // The content hash identifies a template. Posting a known hash replaces that entry in
            // place, keeps its id and answers 200; a new hash gets a new id and 201.
            for (Json &known : templates_) {
                if (text(known, "content_hash") != text(entry, "content_hash"))
                    continue;
                entry["id"] = known["id"];
                known = entry;
                return reply(res, 200, entry);
            }
            const auto taken = [this](const std::string &id) {
                return std::any_of(templates_.begin(), templates_.end(),
                                   [&id](const Json &t) { return text(t, "id") == id; });
            };
            // Tries numbers until one is free, since a test may have added templates with ids of
            // its own. If tpl-1 was seeded that way, the first post skips it and gets tpl-2. The
            // counter only rises, so the id it gave to a template since deleted is not handed out
            // again.
            do
                entry["id"] = "tpl-" + std::to_string(++templateIds_);
            while (taken(text(entry, "id")));
            templates_.push_back(entry);
            reply(res, 201, entry);
        }));
    server.http().Delete(R"(/api/core/templates/([^/]+))",
                         authed([this](std::size_t, const httplib::Request &req, httplib::Response &res) {
                                const std::string id = req.matches[1];
                             // The search compares ids, not content hashes. Once a template is
                             // deleted, posting the same hash again creates a new entry.
                             const auto it = std::find_if(templates_.begin(), templates_.end(),
                                                          [&id](const Json &t) { return text(t, "id") == id; });
                             if (it == templates_.end())
                                 return reply(res, 404, {{"error", "not found"}});
                             templates_.erase(it);
                             reply(res, 200, {{"ok", true}});
                         }));
    // Acknowledges any update to a user without storing it, so the class list stays the same
    // afterwards.
    server.http().Put(R"(/api/core/users/([^/]+))",
                      authed([](std::size_t, const httplib::Request &, httplib::Response &res) {
                          reply(res, 200, {{"ok", true}});
                      }));
    // The parent plug-in's consent links: every student of the roster whose number is odd has a
    // consenting parent.
    server.http().Get("/api/parent/student-links",
                      authed([this](std::size_t, const httplib::Request &req, httplib::Response &res) {
                          const auto number = [&req](const char *key) {
                              return req.has_param(key) ? std::atoi(req.get_param_value(key).c_str()) : 0;
                          };
                          Json links = Json::array();
                          for (const Student &s : roster_) {
                              // As in the class list, a grade or class that is missing or 0 does
                              // not restrict the result.
                              if ((number("grade") > 0 && s.grade != number("grade")) ||
                                  (number("class_num") > 0 && s.classNum != number("class_num")))
                                  continue;
                              const bool linked = s.number % 2 == 1;
                              // Students without a linked parent are listed too, with has_parent
                              // false and an empty array. Number 3 gets one parent, named after
                              // the student; number 4 gets none.
                              links.push_back({{"student_id", s.id},
                                               {"has_parent", linked},
                                               {"parents", linked ? Json::array({{{"name", s.name + " 보호자"}}})
                                                                  : Json::array()}});
                          }
                          reply(res, 200, links);
                      }));
}

} // namespace mv::test
