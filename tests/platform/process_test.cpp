/*
 * Starts real programs such as sh, cat and printf and compares what the process functions report
 * with /proc, files and the programs' own output. It covers captured runs, detached starts, lookup
 * on PATH, ending a process tree and a line-based pipe to a child. Programs start and end in their
 * own time, so several tests poll in 5 ms steps for up to about two seconds instead of expecting a
 * state at once. Some tests change the environment or working folder of the whole test process and
 * put it back at their end.
 */
#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gone, or ended and only waiting to be reaped by whoever adopted it.
bool processGone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return true;
    // The program name stands in parentheses and may itself contain spaces or ")", so the last ")"
    // is the reliable mark. In "42 (a) b) Z 1" the state letter is two characters after it.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

bool eventuallyGone(pid_t pid) {
    for (int i = 0; i < 400 && !processGone(pid); ++i) std::this_thread::sleep_for(5ms);
    // Checks once more, because the process may have ended during the last sleep.
    return processGone(pid);
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Only folders with purely numeric names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // A process can end between the listing and this read; it is then skipped.
        if (!std::getline(in, line)) continue;
        const auto close = line.rfind(')');
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long ppid = 0;
        // State and parent pid are the first two fields after the name: ") S 812 ..." gives 812.
        if (rest >> state >> ppid && ppid == parent) out.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return out;
}

TEST(RunProcess, ReportsExitOutputAndArgumentsAsGiven) {
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        EnvironmentOverrides env;
        int exitCode;
        std::string output;
        std::string failure;
    };
    ::setenv("MV_PROCESS_TEST_OLD", "old", 1);
    // `printf` repeats its format for each argument, so every "|" marks where one argument ended.
    // MV_PROCESS_TEST_OLD is inherited as "old" and overridden twice; "last" shows that an
    // override beats the inherited value and that the later of two wins. `cat` ends at once only
    // because its input is empty.
    const Case cases[] = {
        {"both streams, in order, and the status",
         {"sh", "-c", "echo out; echo err >&2; echo out2; exit 3"}, {}, 3, "out\nerr\nout2\n", "exit status 3"},
        // Shell words in an argument stay words: nothing interprets them.
        {"arguments verbatim",
         {"printf", "%s|", "a b", "$(id)", ";touch x", "-n", "'q'"}, {}, 0, "a b|$(id)|;touch x|-n|'q'|", ""},
        {"extra and replaced variables",
         {"sh", "-c", "printf '%s/%s' \"$MV_PROCESS_TEST_NEW\" \"$MV_PROCESS_TEST_OLD\""},
         {{"MV_PROCESS_TEST_NEW", "새 값"}, {"MV_PROCESS_TEST_OLD", "first"}, {"MV_PROCESS_TEST_OLD", "last"}},
         0, "새 값/last", ""},
        {"standard input is empty, never a terminal", {"cat"}, {}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = runProcess(c.argv, {.env = c.env});
        ASSERT_TRUE(run) << run.error().message;
        EXPECT_EQ(run->exitCode, c.exitCode);
        EXPECT_EQ(run->output, c.output);
        EXPECT_EQ(run->failure(), c.failure);
        EXPECT_EQ(run->ok(), c.exitCode == 0);
    }
    ::unsetenv("MV_PROCESS_TEST_OLD");
}

TEST(RunProcess, ChildHasASessionOfItsOwnWithoutTerminal) {
    // Fields 6 and 7 of /proc/PID/stat: the session and the controlling terminal.
    const auto run = runProcess({"sh", "-c", "echo $$; cut -d' ' -f6,7 /proc/$$/stat"});
    ASSERT_TRUE(run) << run.error().message;
    std::istringstream lines(run->output);
    std::string pid, session, tty;
    lines >> pid >> session >> tty;
    // `$$` is the shell's own pid, and a session id equal to it means that the shell leads a new
    // session. A terminal number of 0 means there is none.
    EXPECT_EQ(session, pid);
    EXPECT_EQ(tty, "0");
}

TEST(RunProcess, ProgramThatCannotStartIsAnError) {
    const auto missing = runProcess({"mv-no-such-program", "x"});
    ASSERT_FALSE(missing);
    // A program that cannot start gives an error result, not an exit status such as the 127 a
    // shell would report.
    EXPECT_EQ(missing.error().message, "cannot start mv-no-such-program: executable file not found in PATH");

    test::TempHome home;
    const auto plain = home.root() / "not-executable";
    std::ofstream(plain) << "#!/bin/sh\n";
    // The path contains slashes and the file exists, so the failure comes from its missing execute
    // permission.
    const auto refused = runProcess({plain.string()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "cannot start " + plain.string() + ": Permission denied");

    EXPECT_FALSE(runProcess({}));
}

TEST(RunProcess, TimeOutEndsTheWholeProcessGroup) {
    const auto run = runProcess({"sh", "-c", "sleep 30 & echo $!; wait"}, {.timeout = 300ms});
    // A time-out still yields a result, with the output captured so far. The helper's pid is read
    // from that output.
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_TRUE(run->timedOut);
    EXPECT_FALSE(run->ok());
    EXPECT_EQ(run->failure(), "timed out");
    const pid_t helper = std::stoi(run->output);
    // The shell was only waiting for `sleep`; ending the shell alone would leave the helper
    // running for its 30 seconds.
    EXPECT_TRUE(eventuallyGone(helper)) << "the program's helper outlived the time-out";
}

TEST(RunProcess, EndsWhenTheProgramEndsEvenIfAHelperKeepsTheOutputOpen) {
    const auto run = runProcess({"sh", "-c", "sleep 30 & echo $!; echo done"}, {.timeout = 20s});
    ASSERT_TRUE(run) << run.error().message;
    // The helper inherits the output and holds it open for 30 seconds, so reading until end of
    // file would run into the 20 second limit. The run has to end with the shell itself.
    EXPECT_FALSE(run->timedOut);
    EXPECT_TRUE(run->ok());
    std::istringstream lines(run->output);
    pid_t helper = 0;
    std::string done;
    lines >> helper >> done;
    EXPECT_EQ(done, "done");
    ::kill(helper, SIGKILL);
}

TEST(RunProcess, KeepsOnlyTheTailOfLongOutput) {
    const auto run = runProcess({"sh", "-c", "i=0; while [ $i -lt 5000 ]; do echo line$i; i=$((i+1)); done; echo last"},
                                {.outputTail = 64});
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->output.size(), 64u);
    // The cut is made by bytes: "last" and six full lines take 59 of the 64, leaving "4993" and
    // its line end from the line before. Only the end is therefore compared.
    EXPECT_TRUE(run->output.ends_with("line4998\nline4999\nlast\n")) << run->output;
}

TEST(SpawnDetached, StartsWithExtraVariablesAndDoesNotWait) {
    test::TempHome home;
    const auto marker = home.root() / "marker";
    // The argument after the script becomes `$0`, which hands over the marker path without quoting
    // it inside the script.
    ASSERT_TRUE(spawnDetached({"sh", "-c", "printf %s \"$MV_DETACHED\" > \"$0\"", marker.string()},
                              {{"MV_DETACHED", "값"}}));
    std::string text;
    // The file may not exist yet or may still be empty, so it is opened afresh on each try until
    // the text is there.
    for (int i = 0; i < 400 && text != "값"; ++i) {
        std::this_thread::sleep_for(5ms);
        std::ifstream in(marker);
        std::getline(in, text);
    }
    EXPECT_EQ(text, "값");

    EXPECT_EQ(spawnDetached({"mv-no-such-program"}).error().message,
              "cannot start mv-no-such-program: executable file not found in PATH");
}

TEST(FindExecutable, TakesTheFirstExecutableOnPathAndSkipsEmptyEntries) {
    test::TempHome home;
    const auto a = home.root() / "a";
    const auto b = home.root() / "b";
    fs::create_directories(a);
    fs::create_directories(b);
    std::ofstream(a / "tool") << "not executable";
    std::ofstream(b / "tool") << "#!/bin/sh\n";
    fs::permissions(b / "tool", fs::perms::owner_all);
    fs::create_directories(b / "dir-tool");
    // A folder can carry execute permission too, so the permission bits alone do not make
    // something a program.
    fs::permissions(b / "dir-tool", fs::perms::owner_all);

    const char* oldPath = std::getenv("PATH");
    // Copied into a string because the pointer from `getenv` may no longer be valid once `setenv`
    // has changed the variable.
    const std::string saved = oldPath != nullptr ? oldPath : "";
    ::setenv("PATH", (":" + a.string() + "::" + b.string() + ":").c_str(), 1);
    // The working folder holds a "tool" too, which an empty PATH entry must not reach.
    const auto cwd = fs::current_path();
    fs::current_path(a);
    EXPECT_EQ(findExecutable("tool"), b / "tool");
    EXPECT_EQ(findExecutable("dir-tool"), std::nullopt);
    EXPECT_EQ(findExecutable("missing"), std::nullopt);
    // A name with a slash is taken as a path without searching PATH, but it still has to be
    // executable, as the next check shows.
    EXPECT_EQ(findExecutable((b / "tool").string()), b / "tool");
    EXPECT_EQ(findExecutable((a / "tool").string()), std::nullopt);
    // The working folder belongs to the whole process; later tests would otherwise start inside
    // the temporary folder.
    fs::current_path(cwd);
    ::setenv("PATH", saved.c_str(), 1);
}

TEST(ProcessTree, ListedByNameAndEndedWithItsChildren) {
    test::TempHome home;
    // Short names match the kernel's own name; long ones (cut to 15 bytes there) the program's file name.
    for (const std::string& name : {"mvtree" + std::to_string(::getpid()), "mv-process-tree-" + std::to_string(::getpid())}) {
        SCOPED_TRACE(name);
        const auto program = home.root() / name;
        // The kernel names a process after the file it was started from, here the link, so the
        // shell runs under a name of the test's choosing. The pid in it keeps test runs going on
        // at the same time apart.
        fs::create_symlink("/bin/sh", program);
        ASSERT_TRUE(spawnDetached({program.string(), "-c", "sleep 30 & sleep 30 & wait"}));

        std::vector<ProcessInfo> listed;
        for (int i = 0; i < 400 && listed.empty(); ++i) {
            listed = listProcesses(name);
            if (listed.empty()) std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(listed.size(), 1u);
        // Although detached, the program is a direct child of this process.
        EXPECT_EQ(listed[0].parentPid, ::getpid());
        EXPECT_EQ(listed[0].name, name);
        const pid_t root = listed[0].pid;

        // The children are collected before the kill: once the root is gone they get another
        // parent and could not be found through it.
        std::vector<pid_t> children;
        for (int i = 0; i < 400 && children.size() < 2; ++i) {
            children = childrenOf(root);
            if (children.size() < 2) std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(children.size(), 2u);

        ASSERT_TRUE(killProcessTree(root));
        EXPECT_TRUE(eventuallyGone(root));
        for (const pid_t child : children) EXPECT_TRUE(eventuallyGone(child)) << child;
        // `eventuallyGone` also accepts an ended process that is not yet reaped, and such a
        // process must not be listed either.
        EXPECT_TRUE(listProcesses(name).empty());
        // Gone already is as good as ended.
        EXPECT_TRUE(killProcessTree(root));
    }
    EXPECT_TRUE(listProcesses("mv-nobody-runs-this").empty());
    // To `kill`, pid 0 means the caller's own process group, and pid 1 is the init process, so
    // both are refused.
    EXPECT_FALSE(killProcessTree(0));
    EXPECT_FALSE(killProcessTree(1));
}

TEST(PipedChild, SpeaksLineByLineAndFailsCleanlyOnceTheProgramIsGone) {
    EXPECT_FALSE(PipedChild::start({"cat"})) << "a program needs an absolute path";
    auto cat = PipedChild::start({"/bin/cat"});
    ASSERT_TRUE(cat);
    ASSERT_TRUE((*cat)->writeLine("{\"id\":1}"));
    ASSERT_TRUE((*cat)->writeLine("둘째 줄"));
    // Lines come back in the order written and without their line end.
    EXPECT_EQ((*cat)->readLine().value_or(""), "{\"id\":1}");
    EXPECT_EQ((*cat)->readLine().value_or(""), "둘째 줄");
    const pid_t pid = (*cat)->pid();
    // Its arguments and start time can be read while it runs.
    EXPECT_EQ(processArguments(pid), std::vector<std::string>{"/bin/cat"});
    const auto listed = listProcesses("cat");
    // Other `cat` processes may be running on the machine, so the child is found by its pid.
    const auto me = std::find_if(listed.begin(), listed.end(), [&](const auto& p) { return p.pid == pid; });
    ASSERT_NE(me, listed.end());
    EXPECT_GT(me->startTime, 0u);
    EXPECT_EQ(me->parentPid, ::getpid());

    ::kill(pid, SIGKILL);
    // Both echoed lines have been read, so nothing is left and reading reports the end instead of
    // blocking.
    EXPECT_FALSE((*cat)->readLine());
    // Writing to an ended program is an error, not a SIGPIPE that ends this process.
    bool failed = false;
    // A write soon after the kill might still succeed, so up to 100 are tried until one fails.
    for (int i = 0; i < 100 && !failed; ++i) failed = !(*cat)->writeLine(std::string(4096, 'x'));
    EXPECT_TRUE(failed);
    cat->reset();
    EXPECT_TRUE(processArguments(pid).empty());
}

}  // namespace
}  // namespace mv::platform
