/*
 * Spawns a program with its output and error joined in one pipe, and lets a test wait for lines or
 * for the exit. No thread reads in the background: output moves into output_ only while one of the
 * wait methods calls readSome. The start functions all go through startBinary, which waits for the
 * ready line and takes the address, port and token from it.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <regex>
#include <stdexcept>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace mv::test {

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           std::optional<std::filesystem::path> workDir) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // Only the first '=' separates name and value, so "A=b=c" gives the name A and the value
        // "b=c".
        const auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    merged.erase("DISPLAY");
    merged.erase("WAYLAND_DISPLAY");
    for (const auto& [k, v] : env) {
        if (v.empty()) merged.erase(k);
        else merged[k] = v;
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : merged) envStrings.push_back(k + "=" + v);
    // The pointers refer to the strings' own buffers, so envStrings must be complete before they
    // are taken and must live until posix_spawn returns. The same holds for argStrings and argv
    // below.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int fds[2];
    // Close-on-exec keeps both original pipe ends out of the started program. The copies made by
    // dup2 as descriptors 1 and 2 do not inherit the flag and stay open.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    // Reading standard input gives end of file at once, so the child cannot wait on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (workDir) posix_spawn_file_actions_addchdir_np(&actions, workDir->c_str());
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The parent's write end is closed too: while it stayed open, reading would never reach end of
    // file, even after the child had ended.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
    // posix_spawn returns the error number itself, so the message uses rc and not errno.
    if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
}

// A child that has not been reaped is killed and then waited for, so that it does not remain as a
// zombie.
ChildProcess::~ChildProcess() {
    if (!exitCode_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait(std::chrono::seconds(10));
    }
    if (fd_ >= 0) ::close(fd_);
}

// Does one poll and one read of up to 4096 bytes. False means either that nothing came in time or
// that the pipe has ended; callers tell the two apart by fd_, which is -1 after the end.
bool ChildProcess::readSome(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, sizeof(buffer));
    if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Each complete line is consumed through scanned_, including those that do not match. With
// "a\nready 1\nb" and the needle "ready", it returns "ready 1" and leaves scanned_ at 10; "b" is
// not examined until its newline arrives.
std::optional<std::string> ChildProcess::waitForLine(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (;;) {
            const auto end = output_.find('\n', scanned_);
            if (end == std::string::npos) break;
            std::string line = output_.substr(scanned_, end - scanned_);
            scanned_ = end + 1;
            if (line.find(needle) != std::string::npos) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Checked after the search, so even a zero timeout looks through the lines already read.
        if (left.count() <= 0) return std::nullopt;
        if (!readSome(left) && fd_ < 0) return std::nullopt;
    }
}

std::optional<std::string> ChildProcess::waitForAnyLine(const std::string& needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Starts from the beginning in every round and leaves scanned_ alone, so a call here takes
        // no lines away from waitForLine.
        for (std::size_t start = 0;;) {
            const auto end = output_.find('\n', start);
            if (end == std::string::npos) break;
            std::string line = output_.substr(start, end - start);
            start = end + 1;
            if (line.find(needle) != std::string::npos) return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        if (!readSome(left) && fd_ < 0) return std::nullopt;
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    // waitpid can collect a child's status only once, so later calls answer from the stored code.
    if (exitCode_) return exitCode_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL, number
            // 9, gives 137.
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // The pipe can still hold output after the exit. The zero timeout ends the loop once
            // nothing is ready, even if a descendant of the child keeps the pipe open.
            while (readSome(std::chrono::milliseconds(0))) {
            }
            return exitCode_;
        }
        // Keep draining so a chatty child never blocks on a full pipe.
        readSome(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

void ChildProcess::kill(int signal) {
    // After the child is reaped its pid may belong to another process, and a pid of -1 would
    // address every process the test may signal.
    if (pid_ > 0 && !exitCode_) ::kill(pid_, signal);
}

std::filesystem::path headlessProgramPath() { return MV_BINARY_PATH; }

namespace {

std::optional<HeadlessProgram> startBinary(const std::filesystem::path& binary, const std::vector<std::string>& args,
                                           const std::map<std::string, std::string>& env,
                                           std::optional<std::filesystem::path> workDir,
                                           std::chrono::milliseconds timeout) {
    HeadlessProgram program;
    program.process = std::make_unique<ChildProcess>(binary, args, env, std::move(workDir));
    const auto line = program.process->waitForLine("marovinta ready: ", timeout);
    // Returning here destroys `program`, and with it the ChildProcess, which kills a child that is
    // still running.
    if (!line) return std::nullopt;
    static const std::regex pattern(R"(marovinta ready: (http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64})))");
    std::smatch m;
    // The matches point into *line, so they are copied into `program` while the line still exists.
    if (!std::regex_search(*line, m, pattern)) return std::nullopt;
    program.url = m[1];
    program.port = std::stoi(m[2]);
    program.token = m[3];
    return program;
}

}  // namespace

std::optional<HeadlessProgram> startProgram(const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& env,
                                            std::optional<std::filesystem::path> workDir,
                                            std::chrono::milliseconds timeout) {
    // The arguments are passed on unchanged, so they must include an option that prints the ready
    // line, or the result is empty.
    return startBinary(MV_BINARY_PATH, args, env, std::move(workDir), timeout);
}

std::optional<HeadlessProgram> startHeadlessFrom(const std::filesystem::path& binary,
                                                 const std::map<std::string, std::string>& env) {
    return startBinary(binary, {"--headless"}, env, std::nullopt, std::chrono::seconds(30));
}

std::optional<HeadlessProgram> startHeadless(const std::map<std::string, std::string>& env,
                                             std::optional<std::filesystem::path> workDir) {
    return startBinary(MV_BINARY_PATH, {"--headless"}, env, std::move(workDir), std::chrono::seconds(30));
}

}  // namespace mv::test
