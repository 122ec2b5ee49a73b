// Child processes: started from an argument vector, never through a shell, always hidden (no terminal,
// standard input from /dev/null); and the processes of the current user, listed by name and ended with
// their children.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace mv::platform {

// Variables given to a child on top of the current environment; a later entry for the same name wins.
using EnvironmentOverrides = std::vector<std::pair<std::string, std::string>>;

struct RunOptions {
    EnvironmentOverrides env;
    // 0 waits as long as the program takes. Past it the program's whole process group is ended, so a
    // program that started helpers of its own does not leave them behind.
    std::chrono::milliseconds timeout{0};
    // Keeps only the last this many bytes of output (the end holds the error); 0 keeps everything.
    std::size_t outputTail = 0;
    // When set, standard error is written to this file (created or truncated) instead of the output.
    std::filesystem::path errorFile;
};

// How a program that did start ended.
struct RunResult {
    int exitCode = -1;  // the exit status; -1 when a signal ended the program
    int signal = 0;     // the signal that ended it, else 0
    bool timedOut = false;
    std::string output;  // standard output and standard error, interleaved as written

    bool ok() const { return !timedOut && signal == 0 && exitCode == 0; }
    // Why the run counts as failed, in the words a log or an error line uses ("exit status 1",
    // "signal: killed", "timed out after 30 s"); empty when it succeeded.
    std::string failure() const;
};

// Runs `argv[0]` (searched on PATH unless it holds a "/") in a session of its own, waits for it and
// returns its combined output. Fails only when the program cannot be started at all; every way it can
// end once started is a RunResult.
Result<RunResult> runProcess(const std::vector<std::string>& argv, const RunOptions& options = {});

// Starts `argv[0]` (searched on PATH) with the given arguments in a session of its own, standard
// streams on /dev/null, and returns without waiting; the child is reaped in the background.
Status spawnDetached(const std::vector<std::string>& argv);
// The same with extra environment variables.
Status spawnDetached(const std::vector<std::string>& argv, const EnvironmentOverrides& env);

// Opens a web address or a file with the desktop's default handler ("xdg-open"; the environment
// variable MAROVINTA_OPENER names another program, which tests use to record what was opened).
Status openWithDefaultHandler(const std::string& target);

// The executable file `name` in the first folder of PATH that has one, as a shell would find it.
std::optional<std::filesystem::path> findExecutable(std::string_view name);

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parentPid = 0;
    std::string name;  // the program's name as the system keeps it
    std::uint64_t startTime = 0;  // when it started, in clock ticks since the system booted
};

// The running processes of the current user whose program is called `name` (the file name, without
// folders).
std::vector<ProcessInfo> listProcesses(std::string_view name);

// The command line a running process of the current user was started with; empty when it is gone.
std::vector<std::string> processArguments(pid_t pid);

// Ends the process and every process descending from it, forcibly. Succeeds when the process is gone
// afterwards (also when it was gone already).
Status killProcessTree(pid_t pid);

// A long-lived program spoken to over its standard input and output, one line at a time. It runs in a
// session of its own without a terminal; its standard error goes where ours goes. Destroying the object
// closes its input and ends it.
class PipedChild {
public:
    // Starts `argv[0]` (an absolute path) with the given arguments.
    static Result<std::unique_ptr<PipedChild>> start(const std::vector<std::string>& argv,
                                                     const EnvironmentOverrides& env = {});
    ~PipedChild();
    PipedChild(const PipedChild&) = delete;
    PipedChild& operator=(const PipedChild&) = delete;

    pid_t pid() const { return pid_; }
    // Writes `line` and a line end; fails once the program no longer reads.
    Status writeLine(std::string_view line);
    // The next line of output (without its line end), waiting as long as it takes; fails when the
    // output ended (the program quit or was ended).
    Result<std::string> readLine();
    // Ends the program and its process group forcibly and reaps it.
    void kill();

private:
    PipedChild(pid_t pid, int fd) : pid_(pid), fd_(fd) {}
    pid_t pid_;
    int fd_;
    bool reaped_ = false;
    std::string buffer_;
};

}  // namespace mv::platform
