// The loopback stand-ins for the outside servers, as one program for browser tests and for trying the
// interface locally (scripts/dev-peers). Not the product's servers.
//
//   fake_peers [--sync-port N] [--school-port N]
//
// Prints "fake peers ready: sync=http://127.0.0.1:<port> school=http://127.0.0.1:<port>" once serving,
// then runs until killed. A port left out is a free one.
//
// The school server has one ready account, which signs in with either identifier:
//   e-mail "teacher@marovinta.test" or phone "010-1234-5678", password "marovinta1234";
//   name "김교사", role "teacher", school "마로빈타초등학교" (code "marovinta_test"), grade 3, class 2.
// Its password-reset code is always "123456".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakes/fake_personal_service.hpp"
#include "fakes/fake_school_server.hpp"
#include "fakes/loopback_server.hpp"

int main(int argc, char** argv) {
    int syncPort = 0;
    int schoolPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sync-port") == 0 && i + 1 < argc)
            syncPort = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--school-port") == 0 && i + 1 < argc)
            schoolPort = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: fake_peers [--sync-port N] [--school-port N]\n");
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
    sync.start(syncPort);

    mv::test::LoopbackServer school;
    mv::test::FakeSchoolServer schoolServer;
    schoolServer.addAccount({.email = "teacher@marovinta.test",
                             .phone = "010-1234-5678",
                             .password = "marovinta1234",
                             .grade = 3,
                             .classNum = 2});
    schoolServer.install(school);
    school.start(schoolPort);

    std::printf("fake peers ready: sync=%s school=%s\n", sync.baseUrl().c_str(), school.baseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    school.stop();
    sync.stop();
    return 0;
}
