// The loopback stand-ins for the outside servers, as one program for browser tests and for trying the
// interface locally (scripts/dev-peers). Not the product's servers.
//
//   fake_peers [--sync-port N]
//
// Prints "fake peers ready: sync=http://127.0.0.1:<port>" once serving, then runs until killed.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fakes/fake_personal_service.hpp"
#include "fakes/loopback_server.hpp"

int main(int argc, char** argv) {
    int syncPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--sync-port") == 0 && i + 1 < argc) syncPort = std::atoi(argv[++i]);
        else {
            std::fprintf(stderr, "usage: fake_peers [--sync-port N]\n");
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

    std::printf("fake peers ready: sync=%s\n", sync.baseUrl().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    sync.stop();
    return 0;
}
