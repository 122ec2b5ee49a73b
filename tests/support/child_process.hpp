// Runs a program as a child of a test, reading its standard output line by line.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace mv::test {

class ChildProcess {
public:
    // Starts `program` with `args`; `env` entries are set (an empty value removes the variable), the
    // rest of the environment is inherited; DISPLAY and WAYLAND_DISPLAY are always removed. The child
    // runs in `workDir` when given. Standard output and error are read through one pipe.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, std::optional<std::filesystem::path> workDir = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The first line (from here on) that contains `needle`, waiting up to `timeout`.
    std::optional<std::string> waitForLine(const std::string& needle, std::chrono::milliseconds timeout);
    // The first line of all output so far, or still to come within `timeout`, that contains `needle`:
    // for lines written by background work that may come before or after the ones already waited for.
    std::optional<std::string> waitForAnyLine(const std::string& needle, std::chrono::milliseconds timeout);
    // Everything read so far.
    const std::string& output() const { return output_; }

    // Waits for the child to end; its exit code, or nothing after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal);
    pid_t pid() const { return pid_; }

private:
    bool readSome(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
    std::optional<int> exitCode_;
};

// Starts `marovinta --headless` in a temporary home and waits for its start address.
struct HeadlessProgram {
    std::unique_ptr<ChildProcess> process;
    std::string url;    // "http://127.0.0.1:<port>/#token=<token>"
    int port = 0;
    std::string token;
};
// Starts the program with `args` and waits up to `timeout` for the "marovinta ready: …" line (printed with
// --headless, or with --print-start-url beside the window).
std::optional<HeadlessProgram> startProgram(const std::vector<std::string>& args,
                                            const std::map<std::string, std::string>& env,
                                            std::optional<std::filesystem::path> workDir,
                                            std::chrono::milliseconds timeout);
std::optional<HeadlessProgram> startHeadless(const std::map<std::string, std::string>& env,
                                             std::optional<std::filesystem::path> workDir = {});
// The same with another copy of the program (a test that needs the program's own path).
std::optional<HeadlessProgram> startHeadlessFrom(const std::filesystem::path& program,
                                                 const std::map<std::string, std::string>& env);
// The program under test (the build's marovinta).
std::filesystem::path headlessProgramPath();

}  // namespace mv::test
