// The loopback stand-ins for the outside servers, as one program for browser tests and for trying the
// interface locally (scripts/dev-peers). Not the product's servers.
//
//   fake_peers [--sync-port N] [--school-port N] [--model-port N]
//
// Prints "fake peers ready: sync=http://127.0.0.1:<port> school=http://127.0.0.1:<port>
// model=http://127.0.0.1:<port> admin=http://127.0.0.1:<port>" once serving, then runs until killed. A port
// left out is a free one.
//
// The school server has one ready account, which signs in with either identifier:
//   e-mail "teacher@marovinta.test" or phone "010-1234-5678", password "marovinta1234";
//   name "김교사", role "teacher", school "마로빈타초등학교" (code "marovinta_test"), grade 3, class 2.
// A second account stands for one that the school administrator issued and whose profile is still to be
// completed: e-mail "new@marovinta.test", password "marovinta1234".
// Its password-reset code is always "123456". Its roster ("/api/core/users?role=student") holds the
// teacher's class, grade 3 class 2: 1 김하늘 (id "st-1"), 2 이바다 ("st-2"), 3 박가람 ("st-3"). Its to-do
// plug-in ("/api/plugins/todo/") holds two unfinished school items, "srv-1" and "srv-2". Its AI proxy
// ("/api/ai/proxy/chat") hands each chat on to the model server (below).
// Its plug-in list ("/api/core/plugins") names two plug-ins; files uploaded to "/api/core/files/upload"
// (multipart, streamed) are served again by "/api/core/files/<id>" to signed-in callers. Its parent
// plug-in ("/api/parent/student-links") lists a consenting parent for each odd-numbered student.
// Tests change its roster with POST "/__fake/students" and script failures with POST "/__fake/fail".
// Its shared form templates ("/api/core/templates") start empty: a push (POST) adds a template or replaces
// the one of the same content hash, GET lists them, DELETE "/api/core/templates/<id>" removes one.
//
// The sync service (give the program FORCE_SYNC_URL=<sync>) also publishes the curriculum lists
// ("/api/sync/curriculum/standards" and "/levels"): a few hundred 2022 achievement standards of the three
// school levels with five levels each (tests/fakes/fake_curriculum.hpp). Its student PIN routes keep each
// school's device registrations ("/api/sync/student/pin/status/<school code>"; a reset registers, a removal
// unregisters); tests set them with POST "/__fake/pin-status" {"school_code": ..., "status": {key: bool}}.
//
// The model server (give the program OLLAMA_HOST=127.0.0.1:<port>) has "qwen2.5:1.5b" and
// "nomic-embed-text" installed and answers every generation with one short record sentence; it also
// serves the AI proxy's chat paths, to which the school server's "/api/ai/proxy/chat" hands its chats on.
// Tests script it over HTTP: POST "/__fake/reply" and
// "/__fake/reply-rules", GET/DELETE "/__fake/requests?path=...".
//
// The admin web (admin=…) takes feedback reports on "/api/feedback" and lists them on "/api/feedback/mine",
// each answered at once by its operator ("/__fake/feedback" gives back what it received). The program finds
// it through the endpoint metadata the sync service serves: ENDPOINTS_METADATA_URL=<sync>/config/endpoints.json.
//
// The student web site (the `student_web` of that metadata: the sync server's address) takes assessments on
// "/api/assignments" and publishes them on "/api/assignments/<id>/publish", for any bearer token
// ("/__fake/assignments" lists them; tests/fakes/fake_student_web.hpp).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakes/fake_admin_web.hpp"
#include "fakes/fake_model_server.hpp"
#include "fakes/fake_personal_service.hpp"
#include "fakes/fake_school_server.hpp"
#include "fakes/fake_student_web.hpp"
#include "fakes/fake_sync_service.hpp"
#include "fakes/fake_update_host.hpp"
#include "fakes/loopback_server.hpp"

int main(int argc, char** argv) {
    int syncPort = 0;
    int schoolPort = 0;
    int modelPort = 0;
    int adminPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sync-port") == 0 && i + 1 < argc)
            syncPort = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--school-port") == 0 && i + 1 < argc)
            schoolPort = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--model-port") == 0 && i + 1 < argc)
            modelPort = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--admin-port") == 0 && i + 1 < argc)
            adminPort = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr,
                         "usage: fake_peers [--sync-port N] [--school-port N] [--model-port N] [--admin-port N]\n");
            return 2;
        }
    }

    // Blocked before any server thread starts, so only sigwait below sees them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    mv::test::LoopbackServer sync;
    mv::test::FakePersonalService personal;
    personal.install(sync);
    mv::test::FakeSyncScript syncScript;
    mv::test::addSyncServiceRoutes(sync, syncScript);
    mv::test::addCurriculumRoutes(sync, syncScript);
    mv::test::FakeUpdateHost updates;
    updates.install(sync);
    updates.enableControlRoutes(sync);
    updates.publish(MAROVINTA_VERSION, "#!/bin/sh\nexit 0\n");
    mv::test::FakeStudentWeb studentWeb;
    studentWeb.install(sync);
    // The system status a test wants (such as a notice for the personal client).
    sync.http().Post("/__fake/status", [&syncScript](const httplib::Request& req, httplib::Response& res) {
        syncScript.setStatus(nlohmann::json::parse(req.body, nullptr, false));
        res.set_content("{}", "application/json");
    });
    // A school's student device registrations: {"school_code": ..., "status": {"3_2_1_김하늘": true}}.
    sync.http().Post("/__fake/pin-status", [&syncScript](const httplib::Request& req, httplib::Response& res) {
        const auto body = nlohmann::json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.value("school_code", nlohmann::json()).is_string() ||
            !body.value("status", nlohmann::json()).is_object()) {
            res.status = 400;
            return;
        }
        syncScript.setPinStatus(body.at("school_code").get<std::string>(), body.at("status"));
        res.set_content("{}", "application/json");
    });
    sync.start(syncPort);

    mv::test::LoopbackServer admin;
    mv::test::FakeFeedbackDesk feedbackDesk;
    feedbackDesk.install(admin);
    mv::test::FakeAnnouncements announcements;
    announcements.installAnnouncementRoutes(admin);
    admin.start(adminPort);
    // The endpoint set points the program's pages at the admin web above; the other services stay here.
    syncScript.setMetadata({{"version", 1},
                            {"updated_at", "2026-03-01T00:00:00Z"},
                            {"endpoints",
                             {{"sync", sync.baseUrl()},
                              {"admin", admin.baseUrl()},
                              {"update", sync.baseUrl()},
                              {"student_web", sync.baseUrl()}}},
                            {"ttl_seconds", 900}});

    mv::test::LoopbackServer school;
    mv::test::FakeSchoolServer schoolServer;
    schoolServer.addAccount({.email = "teacher@marovinta.test",
                             .phone = "010-1234-5678",
                             .password = "marovinta1234",
                             .grade = 3,
                             .classNum = 2});
    schoolServer.addAccount({.email = "new@marovinta.test",
                             .password = "marovinta1234",
                             .id = "u-issued",
                             .name = "",
                             .mustCompleteProfile = true});
    for (const auto& student : {mv::test::FakeSchoolServer::Student{"st-1", 1, "김하늘", 3, 2, "여"},
                                mv::test::FakeSchoolServer::Student{"st-2", 2, "이바다", 3, 2, "남"},
                                mv::test::FakeSchoolServer::Student{"st-3", 3, "박가람", 3, 2, "여"}})
        schoolServer.addStudent(student);
    // Two items of the school's to-do plug-in, shown beside the teacher's own.
    schoolServer.addTodo({{"id", "srv-1"}, {"title", "학교 안전점검 결과 제출"}, {"description", "교무실로 제출"},
                          {"scope", "school"}, {"priority", 1}, {"is_completed", false}});
    schoolServer.addTodo({{"id", "srv-2"}, {"title", "학년 협의회 회의록 작성"}, {"scope", "school"},
                          {"is_completed", false}});
    mv::test::FakeModelServer model;
    // The school server's AI proxy hands each chat on to the model server's proxy path, so the tests
    // script one set of answers for the cloud and the local model alike. Registered before the school
    // server's own routes: httplib takes the first route that matches, and the fake's own proxy route
    // answers one fixed sentence.
    school.http().Post("/api/ai/proxy/chat", [&model](const httplib::Request& req, httplib::Response& res) {
        httplib::Client client("127.0.0.1", model.port());
        const auto answer = client.Post("/api/ai/proxy/chat", req.body, "application/json");
        res.status = answer ? answer->status : 502;
        res.set_content(answer ? answer->body : std::string(), "application/json");
    });
    // The client versions the school server lists, as a test wants them (POST the whole reply).
    school.http().Post("/__fake/versions", [&schoolServer](const httplib::Request& req, httplib::Response& res) {
        schoolServer.failNext("/api/versions", 200, req.body, 1'000'000);
        res.set_content("{}", "application/json");
    });
    // The school's roster as a test wants it from now on: POST a list of {id, number, name, grade,
    // class_num, gender}.
    school.http().Post("/__fake/students", [&schoolServer](const httplib::Request& req, httplib::Response& res) {
        const auto list = nlohmann::json::parse(req.body, nullptr, false);
        if (!list.is_array()) {
            res.status = 400;
            return;
        }
        std::vector<mv::test::FakeSchoolServer::Student> students;
        for (const auto& s : list)
            if (s.is_object())
                students.push_back({s.value("id", ""), s.value("number", 0), s.value("name", ""), s.value("grade", 0),
                                    s.value("class_num", 0), s.value("gender", "")});
        schoolServer.setStudents(std::move(students));
        res.set_content("{}", "application/json");
    });
    // A scripted failure: POST {path, status, body, count}; the next `count` requests to that path (without
    // its query) answer `status` with `body`.
    school.http().Post("/__fake/fail", [&schoolServer](const httplib::Request& req, httplib::Response& res) {
        const auto in = nlohmann::json::parse(req.body, nullptr, false);
        if (!in.is_object() || !in.contains("path") || !in["path"].is_string()) {
            res.status = 400;
            return;
        }
        schoolServer.failNext(in["path"].get<std::string>(), in.value("status", 500), in.value("body", std::string()),
                              in.value("count", 1));
        res.set_content("{}", "application/json");
    });
    schoolServer.install(school);
    school.start(schoolPort);

    model.setModels({{.name = "qwen2.5:1.5b", .size = 986'000'000, .modified_at = "2026-12-01T09:00:00Z"},
                     {.name = "nomic-embed-text", .size = 274'000'000, .modified_at = "2026-12-01T09:00:00Z"}});
    model.setReply("수업 시간에 바른 자세로 참여하며 맡은 일을 책임감 있게 해냄.");
    model.enableControlRoutes();
    model.start(modelPort);

    std::printf("fake peers ready: sync=%s school=%s model=%s admin=%s\n", sync.baseUrl().c_str(),
                school.baseUrl().c_str(), model.baseUrl().c_str(), admin.baseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    model.stop();
    admin.stop();
    school.stop();
    sync.stop();
    return 0;
}
