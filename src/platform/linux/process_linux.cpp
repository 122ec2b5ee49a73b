/*
 * Starts, watches, lists and ends other programs. Each start goes through one spawn helper, which
 * puts the child at the head of its own session and process group; the time-out and the piped
 * child rely on this when they signal the negative process id. A started child must also be
 * reaped: runProcess and PipedChild wait for theirs, and detached children get a background
 * thread. Listing and tree killing work from /proc instead, where a process may vanish between two
 * reads, so a failed read there counts as a process that is gone.
 */
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace mv::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Owns one descriptor and closes it once. A value below zero means none, so the result of a failed
// system call can be stored as it is, and reset may be called again without harm.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The spawn attributes every child gets: a session of its own (no controlling terminal, and a process
// group that a time-out can end as a whole), no blocked signals, and default handlers for the signals
// this process may ignore (an ignored SIGPIPE would otherwise be inherited across exec).
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attr_);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attr_, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&defaults, s);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        // The mask and the default handlers set above take effect only with their flags named
        // here.
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attr() { return &attr_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

// The current environment with `overrides` applied, as "NAME=value" strings.
std::vector<std::string> buildEnvironment(const EnvironmentOverrides& overrides) {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        // An entry without "=" has no end position, so the whole entry counts as its name.
        const std::string_view name = entry.substr(0, eq);
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const auto& o) { return o.first == name; });
        if (!replaced) entries.emplace_back(entry);
    }
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        const auto& [name, value] = overrides[i];
        // Of several overrides with one name the last wins: A=1, B=2, A=3 yields B=2 and A=3.
        // Without this the child would get A twice.
        const bool laterWins = std::any_of(overrides.begin() + static_cast<std::ptrdiff_t>(i) + 1, overrides.end(),
                                           [&](const auto& o) { return o.first == name; });
        if (!laterWins) entries.push_back(name + "=" + value);
    }
    return entries;
}

// The result points into the strings' own buffers, so the vector must outlive it and stay
// unchanged. The closing null is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::string startError(const std::string& program, int code) {
    if (code == ENOENT && program.find('/') == std::string::npos)
        return "cannot start " + program + ": executable file not found in PATH";
    return "cannot start " + program + ": " + std::strerror(code);
}

Result<pid_t> spawn(const std::vector<std::string>& argv, const EnvironmentOverrides& env, SpawnSetup& setup) {
    if (argv.empty() || argv[0].empty()) return fail("no program to start");
    // A copy, because exec takes pointers to writable characters and the caller's list is const.
    std::vector<std::string> args = argv;
    std::vector<std::string> envStrings = buildEnvironment(env);
    auto argp = pointers(args);
    auto envp = pointers(envStrings);
    pid_t pid = 0;
    // The error number is the return value here, not errno. A name without a slash is looked up in
    // PATH.
    const int rc = posix_spawnp(&pid, argp[0], setup.actions(), setup.attr(), argp.data(), envp.data());
    if (rc != 0) return fail(startError(argv[0], rc));
    return pid;
}

// Without a wait the ended child would stay a zombie as long as this process runs. The thread
// holds only the id, so it can outlive the caller.
void reapInBackground(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Keeps the last `tail` bytes; zero means no limit. The cut is by bytes and may fall inside a line
// or a character.
void keepTail(std::string& output, std::size_t tail) {
    if (tail != 0 && output.size() > tail) output.erase(0, output.size() - tail);
}

std::string lowerFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// --- /proc -----------------------------------------------------------------------------------------

struct ProcStat {
    pid_t pid = 0;
    pid_t parentPid = 0;
    char state = '?';
    std::string comm;
    // Together with the id this tells a process from a later one that was given the same id.
    std::uint64_t startTime = 0;
};

std::optional<ProcStat> readStat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    // "pid (comm) state ppid ...": the name may itself hold spaces and parentheses, so cut at the last ")".
    const auto open = line.find('(');
    // For "42 (a) b) S 1" the first "(" and the last ")" give the name "a) b", and the state is
    // read from what follows.
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcStat s;
    s.pid = pid;
    s.comm = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    long parent = 0;
    if (!(rest >> s.state >> parent)) return std::nullopt;
    s.parentPid = static_cast<pid_t>(parent);
    // Field 22, the start time, comes 17 fields after the parent's id.
    std::string skip;
    // The state is field 3 and the parent's id field 4, so the 17 skipped words are fields 5 to
    // 21.
    for (int i = 0; i < 17 && (rest >> skip); ++i) {
    }
    rest >> s.startTime;
    return s;
}

// A snapshot: a listed process may be gone by the time the caller looks at it. Only entries made
// up of digits are processes.
std::vector<pid_t> allPids() {
    std::vector<pid_t> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return out;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        out.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
    return out;
}

// Also false for a process that has ended, since its folder can no longer be read.
bool ownedByMe(pid_t pid) {
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::string baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The kernel keeps only the first 15 bytes of a program's name; a longer name is checked against the
// executable's file name and the first argument.
bool nameMatches(pid_t pid, const std::string& comm, std::string_view name) {
    constexpr std::size_t kCommLength = 15;
    // A name of up to 15 bytes must match exactly. "long-helper-name" has 16, so the kernel shows
    // "long-helper-nam", which other programs could share; that is why the checks below follow.
    if (name.size() <= kCommLength) return comm == name;
    if (comm != name.substr(0, kCommLength)) return false;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && baseName(exe.string()) == name) return true;
    // The link may be unreadable or carry another file name, so the first argument gets the last
    // word.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string argv0;
    std::getline(in, argv0, '\0');
    return baseName(argv0) == name;
}

// A process that is gone, or only waits to be reaped, no longer runs.
bool gone(pid_t pid) {
    const auto s = readStat(pid);
    return !s || s->state == 'Z' || s->state == 'X';
}

// Reads the parent of each process once, then walks down from the root. The root is in the result
// even when it no longer exists. A process whose parent has already ended hangs under another
// parent and is not found.
std::set<pid_t> descendantsAndSelf(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (pid_t pid : allPids()) {
        if (const auto s = readStat(pid)) children.emplace(s->parentPid, pid);
    }
    std::set<pid_t> tree{root};
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
        const pid_t p = todo.back();
        todo.pop_back();
        const auto [from, to] = children.equal_range(p);
        for (auto it = from; it != to; ++it) {
            // Only ids new to the set are followed, so the walk ends even if the readings, taken
            // at different moments, form a loop.
            if (tree.insert(it->second).second) todo.push_back(it->second);
        }
    }
    return tree;
}

}  // namespace

std::string RunResult::failure() const {
    // The time-out comes first because a program killed for it normally also has a signal set. An
    // empty text means success.
    if (timedOut) return "timed out";
    if (signal != 0) return "signal: " + lowerFirst(::strsignal(signal));
    if (exitCode != 0) return "exit status " + std::to_string(exitCode);
    return {};
}

Result<RunResult> runProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    int fds[2];
    // Close-on-exec keeps a child started at the same time by another thread from inheriting the
    // write end, which would hold back the end of this output.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(std::string("cannot start a program: ") + std::strerror(errno));
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);

    SpawnSetup setup;
    // A program that reads its input sees the end at once instead of waiting for someone to type.
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(setup.actions(), writeEnd.get(), 1);
    if (options.errorFile.empty())
        posix_spawn_file_actions_adddup2(setup.actions(), writeEnd.get(), 2);
    else
        posix_spawn_file_actions_addopen(setup.actions(), 2, options.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto spawned = spawn(argv, options.env, setup);
    // This process must give up its own write end, or the read below would never see the end of
    // the output.
    writeEnd.reset();
    if (!spawned) return std::unexpected(spawned.error());
    const pid_t pid = *spawned;

    // A time-out of zero or less means no limit, and the deadline is then not looked at.
    const bool bounded = options.timeout.count() > 0;
    const auto deadline = Clock::now() + options.timeout;
    RunResult result;
    int status = 0;
    bool exited = false;
    auto checkExit = [&] {
        // A successful wait also reaps the child. After that the id may be given to another
        // process, so it is not waited for again.
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
    };

    // Read until the output ends. A helper the program started may hold the pipe open after the program
    // itself has ended; once it has ended, what is already in the pipe completes its output. The
    // program's end wakes the wait at once through a process descriptor (where the kernel has none, the
    // wait looks again every 20 ms).
    UniqueFd exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    char buffer[65536];
    auto readOnce = [&](int waitMs) -> int {  // 1 read something, 0 nothing yet, -1 end of output
        pollfd p[2] = {{readEnd.get(), POLLIN, 0}, {exitFd.get(), POLLIN, 0}};
        // Without a process descriptor only the pipe is polled. When just the descriptor wakes the
        // poll, this returns 0 and the loop's next checkExit finds the ended program.
        const int ready = ::poll(p, exitFd.get() >= 0 ? 2 : 1, exitFd.get() >= 0 ? waitMs : std::min(waitMs, 20));
        if (ready < 0) return errno == EINTR ? 0 : -1;
        // A hang-up has to lead to a read as well: that read returns 0 bytes, which is how the end
        // of the output is recognised.
        if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return 0;
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof(buffer));
        if (n < 0) return errno == EINTR || errno == EAGAIN ? 0 : -1;
        if (n == 0) return -1;
        result.output.append(buffer, static_cast<std::size_t>(n));
        // Trimming waits until the text is twice the tail, so not every read moves the whole text.
        // With a tail of 1000, output passing 2000 bytes is cut back to 1000; the final cut comes
        // after the loop.
        if (options.outputTail != 0 && result.output.size() > 2 * options.outputTail)
            keepTail(result.output, options.outputTail);
        return 1;
    };
    auto timeLeft = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    };

    bool outputEnded = false;
    while (!exited) {
        // Checked before each wait, so a program that writes without pause still meets its
        // deadline.
        if (bounded && timeLeft().count() <= 0) {
            result.timedOut = true;
            break;
        }
        if (outputEnded) {
            // The program closed its output but runs on: wait for its end alone.
            if (exitFd.get() >= 0) {
                pollfd p{exitFd.get(), POLLIN, 0};
                ::poll(&p, 1, static_cast<int>(bounded ? std::clamp<std::int64_t>(timeLeft().count(), 0, 1000) : 1000));
            } else {
                std::this_thread::sleep_for(5ms);
            }
        } else {
            const auto slice = bounded ? std::min(std::chrono::milliseconds(1000), timeLeft()) : 1000ms;
            // The time left can turn negative after the check above, and poll would take a
            // negative wait as endless, so it is raised to 0. With 300 ms left the wait is 300 ms,
            // with 5 s left it is one second.
            if (readOnce(static_cast<int>(std::max<std::int64_t>(0, slice.count()))) == -1) outputEnded = true;
        }
        checkExit();
    }
    // The drain makes at most 256 reads of 64 KiB, so up to 16 MiB, and stops as soon as the pipe
    // has nothing ready.
    if (exited) {
        // Bounded, in case a helper left behind keeps writing.
        for (int n = 0; n < 256 && !outputEnded && readOnce(0) == 1; ++n) {
        }
    } else {
        ::kill(-pid, SIGKILL);
        // The group has been killed, but the program itself must still be reaped. The status
        // collected here is the one decoded below.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    readEnd.reset();
    keepTail(result.output, options.outputTail);
    // Only one of the two is set, so a program ended by a signal keeps the default exit code.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

Status spawnDetached(const std::vector<std::string>& argv) { return spawnDetached(argv, {}); }

// Success means only that the program started. Its output is dropped, and how it ends is not
// reported.
Status spawnDetached(const std::vector<std::string>& argv, const EnvironmentOverrides& env) {
    SpawnSetup setup;
    posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(setup.actions(), 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(setup.actions(), 2, "/dev/null", O_WRONLY, 0);
    const auto pid = spawn(argv, env, setup);
    if (!pid) return std::unexpected(pid.error());
    reapInBackground(*pid);
    return {};
}

Status openWithDefaultHandler(const std::string& target) {
    if (target.empty()) return fail("nothing to open");
    // xdg-open knows no "--": a target that looks like an option is refused rather than misread.
    if (target.front() == '-') return fail("cannot open " + target);
    const char* opener = std::getenv("MAROVINTA_OPENER");
    // The variable's whole value is one program name, not split into arguments. No shell is
    // involved, so spaces and quotes in the target arrive unchanged.
    if (opener != nullptr && *opener != '\0') return spawnDetached({opener, target});
    return spawnDetached({"xdg-open", target});
}

std::optional<std::filesystem::path> findExecutable(std::string_view name) {
    if (name.empty()) return std::nullopt;
    // Folders can carry the execute permission too, hence the test for a regular file.
    auto usable = [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
    };
    // A name with a slash is taken as a path and PATH is not searched.
    if (name.find('/') != std::string_view::npos) {
        const std::filesystem::path p(name);
        return usable(p) ? std::optional(p) : std::nullopt;
    }
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // For "/a::/b", six characters long, start runs 0, 3, 4 and 7: "/a" is tried, the empty entry
    // skipped, "/b" tried, and 7 ends the loop.
    while (start <= folders.size()) {
        const auto end = std::min(folders.find(':', start), folders.size());
        const std::string folder = folders.substr(start, end - start);
        start = end + 1;
        // An empty entry would mean the working folder, which is nobody's place for programs.
        if (folder.empty()) continue;
        const auto candidate = std::filesystem::path(folder) / name;
        if (usable(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<ProcessInfo> listProcesses(std::string_view name) {
    std::vector<ProcessInfo> out;
    if (name.empty()) return out;
    for (pid_t pid : allPids()) {
        if (!ownedByMe(pid)) continue;
        const auto s = readStat(pid);
        if (!s || s->state == 'Z' || s->state == 'X') continue;
        if (!nameMatches(pid, s->comm, name)) continue;
        // A kernel name shorter than the one asked for was cut, so the full name is reported in
        // its place.
        out.push_back({pid, s->parentPid, s->comm.size() < name.size() ? std::string(name) : s->comm, s->startTime});
    }
    return out;
}

// The arguments are separated by zero bytes, so spaces and line breaks inside one survive. The
// list is empty for another user's process or one that has ended.
std::vector<std::string> processArguments(pid_t pid) {
    std::vector<std::string> out;
    if (!ownedByMe(pid)) return out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) out.push_back(arg);
    return out;
}

Status killProcessTree(pid_t pid) {
    // For kill, 0 and negative ids mean whole groups, and -1 nearly every process it may signal; 1
    // is the system's first process.
    if (pid <= 1) return fail("no process to end");
    // Stop the tree before ending it, so no member can start a new child between the listing and the
    // killing; list again until no new member turns up.
    std::set<pid_t> stopped;
    // A child started just before its parent was stopped turns up in the next round. A round that
    // finds nobody new ends the search, and five rounds are the limit.
    for (int round = 0; round < 5; ++round) {
        bool grew = false;
        for (pid_t p : descendantsAndSelf(pid)) {
            if (stopped.insert(p).second) {
                ::kill(p, SIGSTOP);
                grew = true;
            }
        }
        if (!grew) break;
    }
    int rootError = 0;
    for (pid_t p : stopped) {
        // Other members may have ended meanwhile, so only the root's error counts. SIGKILL also
        // ends a stopped process.
        if (::kill(p, SIGKILL) != 0 && p == pid) rootError = errno;
    }
    // A root that is already gone is the wanted outcome.
    if (rootError == ESRCH) return {};
    if (rootError != 0) return fail("cannot end process " + std::to_string(pid) + ": " + std::strerror(rootError));
    // The signal is sent before the process has ended, so the end is awaited for up to two
    // seconds. A zombie counts as ended, because reaping it may be another process's task.
    const auto deadline = Clock::now() + 2s;
    while (!gone(pid)) {
        if (Clock::now() >= deadline) return fail("process " + std::to_string(pid) + " did not end");
        std::this_thread::sleep_for(5ms);
    }
    return {};
}

// --- a long-lived child spoken to line by line ----------------------------------------------------

Result<std::unique_ptr<PipedChild>> PipedChild::start(const std::vector<std::string>& argv,
                                                      const EnvironmentOverrides& env) {
    // With a leading slash the start cannot fall back on a search through PATH.
    if (argv.empty() || argv[0].empty() || argv[0].front() != '/') return fail("a program needs an absolute path");
    // A socket pair rather than pipes: writing to a program that has ended then fails with an error
    // (MSG_NOSIGNAL) instead of raising SIGPIPE in this process.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return fail(std::string("cannot start a program: ") + std::strerror(errno));
    UniqueFd ours(ends[0]);
    UniqueFd theirs(ends[1]);

    SpawnSetup setup;
    // One socket end serves as both input and output of the child. Its error output stays the one
    // inherited from this process.
    posix_spawn_file_actions_adddup2(setup.actions(), theirs.get(), 0);
    posix_spawn_file_actions_adddup2(setup.actions(), theirs.get(), 1);
    const auto spawned = spawn(argv, env, setup);
    if (!spawned) return std::unexpected(spawned.error());
    // While this process held the child's end open, readLine could not see that the program had
    // ended.
    theirs.reset();
    // The child object gets a descriptor of its own, since `ours` closes on return. A duplicate
    // loses close-on-exec, so the flag is set again below.
    const int fd = ::dup(ours.get());
    if (fd < 0) {
        ::kill(*spawned, SIGKILL);
        int status = 0;
        ::waitpid(*spawned, &status, 0);
        return fail(std::string("cannot start a program: ") + std::strerror(errno));
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<PipedChild>(new PipedChild(*spawned, fd));
}

// Waits until the child has ended and been reaped; after an earlier kill() that step does nothing.
// The descriptor is closed last.
PipedChild::~PipedChild() {
    ::shutdown(fd_, SHUT_WR);
    kill();
    ::close(fd_);
}

// The line must not contain a line break, or the program would read two lines. The socket may
// accept only part of the data, so the loop sends the rest, and it blocks while the program does
// not read.
Status PipedChild::writeLine(std::string_view line) {
    std::string data(line);
    data.push_back('\n');
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("the program no longer reads: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Waits without a time limit. What follows the line break stays in buffer_ for the next call:
// "ab", a break and "cd" return "ab" and keep "cd". Text the program leaves without a final break
// is not returned; the call fails instead.
Result<std::string> PipedChild::readLine() {
    while (true) {
        const auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("reading the program's output failed: ") + std::strerror(errno));
        }
        if (n == 0) return fail("the program ended");
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Signals the group first, so helpers go too, then waits for the program. reaped_ keeps a second
// call from signalling an id that may by then belong to another process.
void PipedChild::kill() {
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
}

}  // namespace mv::platform
