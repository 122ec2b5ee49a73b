#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace mv::platform {

Status spawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return fail("no program to start");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return fail("cannot start " + argv[0] + ": " + std::strerror(rc));
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

Status openWithDefaultHandler(const std::string& target) {
    if (target.empty()) return fail("nothing to open");
    // xdg-open knows no "--": a target that looks like an option is refused rather than misread.
    if (target.front() == '-') return fail("cannot open " + target);
    const char* opener = std::getenv("MAROVINTA_OPENER");
    if (opener != nullptr && *opener != '\0') return spawnDetached({opener, target});
    return spawnDetached({"xdg-open", target});
}

}  // namespace mv::platform
