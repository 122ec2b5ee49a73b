// The whole update flow through the headless program: the manual check's events over the event stream
// against a fake update host, then the hand-over to a marker installer that records how it was run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_sync_service.hpp"
#include "fakes/fake_update_host.hpp"
#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/event_reader.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// True once an `event` frame arrived on the program's event stream.
bool waitForEvent(test::EventReader& events, const std::string& event) {
    return events.waitFor("event: " + event + "\n", 20s);
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool waitForFile(const fs::path& file, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (fs::exists(file) && fs::file_size(file) > 0) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A single-quoted shell word.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(UpdateHandOverProcess, ManualCheckThenHandOverRunsTheInstallerAfterTheProgramEnded) {
    test::TempHome home;
    // The temporary folder, and so the installer's path, holds blanks, an apostrophe and Korean.
    const fs::path tmp = home.root() / "임시 폴더 it's here";
    fs::create_directories(tmp);
    // The program runs from a folder of its own, so the hand-over's restart starts what the marker
    // installer put there, not the build's program.
    const fs::path programDir = home.root() / "program";
    fs::create_directories(programDir);
    const fs::path program = programDir / "marovinta";
    std::error_code ec;
    fs::create_hard_link(test::headlessProgramPath(), program, ec);
    if (ec) fs::copy_file(test::headlessProgramPath(), program, ec);
    ASSERT_FALSE(ec) << ec.message();

    test::LoopbackServer server;
    test::FakeUpdateHost host;
    host.install(server);
    test::startServing(server);
    host.publish("v1.0.23", "same version");

    auto env = home.environment();
    env["TMPDIR"] = tmp.string();
    env["FORCE_SYNC_URL"] = server.baseUrl();
    env["MAROVINTA_ALLOW_LOOPBACK_HTTP"] = "1";
    auto started = test::startHeadlessFrom(program, env);
    ASSERT_TRUE(started);
    test::HeadlessProgram& p = *started;
    test::EventReader events(p);
    std::this_thread::sleep_for(200ms);  // the stream is open before the first event

    // No newer version.
    test::okResult(test::callOp(p, "CheckForUpdateManual"));
    ASSERT_TRUE(waitForEvent(events, "update:latest"));
    EXPECT_NE(events.text().find(R"(data: {"version":"v1.0.23"})"), std::string::npos);

    // A newer version with a wrong checksum: nothing is recorded.
    const fs::path marker = home.root() / "installer-ran.txt";
    const fs::path relaunched = home.root() / "relaunched.txt";
    const std::string installer = "#!/bin/sh\n"
                                  "{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done\n"
                                  "  printf 'self=%s\\n' \"$0\"\n"
                                  "  if kill -0 " + std::to_string(p.process->pid()) +
                                  " 2>/dev/null; then echo alive; else echo ended; fi; } > " + quoted(marker.string()) +
                                  "\n"
                                  // The new version replaces the program (a new file, not the old one's bytes).
                                  "rm -f " + quoted(program.string()) +
                                  "\nprintf '#!/bin/sh\\n{ echo relaunched; ls -l /proc/$$/fd; } > %s\\n' " + quoted(quoted(relaunched.string())) +
                                  " > " + quoted(program.string()) + "\nchmod 700 " + quoted(program.string()) + "\n";
    host.publish("v1.0.24", installer);
    host.setChecksumForm(test::FakeUpdateHost::ChecksumForm::Wrong);
    test::okResult(test::callOp(p, "CheckForUpdateManual"));
    ASSERT_TRUE(waitForEvent(events, "update:error"));
    EXPECT_NE(events.text().find("검증 실패: checksum mismatch"), std::string::npos);
    const Json refused = test::callOp(p, "ApplyUpdate");
    EXPECT_EQ(refused.value("error", ""), "다운로드된 업데이트 파일이 없습니다");

    // The right checksum: checking, downloading, ready; then the hand-over.
    host.setChecksumForm(test::FakeUpdateHost::ChecksumForm::Lower);
    test::okResult(test::callOp(p, "CheckForUpdateManual"));
    ASSERT_TRUE(waitForEvent(events, "update:ready"));
    const std::string raw = events.text();
    const auto checking = raw.rfind("event: update:checking");
    const auto downloading = raw.rfind("event: update:downloading");
    const auto ready = raw.find("event: update:ready");
    EXPECT_LT(checking, downloading);
    EXPECT_LT(downloading, ready);

    const Json applied = test::callOp(p, "ApplyUpdate");
    EXPECT_FALSE(applied.contains("error")) << applied.dump();
    ASSERT_TRUE(waitForEvent(events, "update:restarting"));
    ASSERT_TRUE(p.process->wait(10s)) << "the program quits after the hand-over";

    ASSERT_TRUE(waitForFile(marker, 15s)) << p.process->output();
    const std::string ran = readAll(marker);
    EXPECT_NE(ran.find("/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("self=" + tmp.string() + "/marovinta_update_"), std::string::npos) << ran;
    EXPECT_NE(ran.find("/marovinta_teacher_setup_v1.0.24\n"), std::string::npos) << ran;
    EXPECT_NE(ran.find("ended\n"), std::string::npos) << "the installer ran only after the program ended: " << ran;

    ASSERT_TRUE(waitForFile(relaunched, 10s)) << "the program is started again after the installer";
    const std::string next = readAll(relaunched);
    EXPECT_TRUE(next.starts_with("relaunched\n")) << next;
    // Nothing of the old program, such as its listening sockets, lives on in the next one.
    EXPECT_EQ(next.find("socket:"), std::string::npos) << next;
    // The build's program is untouched.
    EXPECT_GT(fs::file_size(test::headlessProgramPath()), 1000u);
}

TEST(UpdateHandOverProcess, AnInstallerSwappedAfterTheAnswerIsNotRun) {
    test::TempHome home;
    const fs::path tmp = home.root() / "tmp";
    fs::create_directories(tmp);
    const fs::path programDir = home.root() / "program";
    fs::create_directories(programDir);
    const fs::path program = programDir / "marovinta";
    std::error_code ec;
    fs::create_hard_link(test::headlessProgramPath(), program, ec);
    if (ec) fs::copy_file(test::headlessProgramPath(), program, ec);
    ASSERT_FALSE(ec) << ec.message();

    test::LoopbackServer server;
    test::FakeUpdateHost host;
    host.install(server);
    test::startServing(server);
    const fs::path verifiedRan = home.root() / "verified-ran.txt";
    const fs::path swappedRan = home.root() / "swapped-ran.txt";
    host.publish("v1.0.24", "#!/bin/sh\necho ran > " + quoted(verifiedRan.string()) + "\n");

    auto env = home.environment();
    env["TMPDIR"] = tmp.string();
    env["FORCE_SYNC_URL"] = server.baseUrl();
    env["MAROVINTA_ALLOW_LOOPBACK_HTTP"] = "1";
    auto started = test::startHeadlessFrom(program, env);
    ASSERT_TRUE(started);
    test::HeadlessProgram& p = *started;
    test::EventReader events(p);
    std::this_thread::sleep_for(200ms);

    test::okResult(test::callOp(p, "CheckForUpdateManual"));
    ASSERT_TRUE(waitForEvent(events, "update:ready"));
    fs::path installer;
    for (const auto& folder : fs::directory_iterator(tmp))
        if (fs::exists(folder.path() / "marovinta_teacher_setup_v1.0.24")) installer = folder.path() / "marovinta_teacher_setup_v1.0.24";
    ASSERT_FALSE(installer.empty());

    const Json applied = test::callOp(p, "ApplyUpdate");
    EXPECT_FALSE(applied.contains("error")) << applied.dump();
    // Swapped while the program is still winding down, before the script's turn.
    const fs::path swap = installer.string() + ".swap";
    {
        std::ofstream out(swap);
        out << "#!/bin/sh\necho ran > " << quoted(swappedRan.string()) << "\n";
    }
    fs::permissions(swap, fs::perms::owner_all);
    fs::rename(swap, installer);
    // The program the script starts again afterwards: a marker, not a second real program.
    const fs::path relaunched = home.root() / "relaunched.txt";
    fs::remove(program);
    {
        std::ofstream out(program);
        out << "#!/bin/sh\necho relaunched > " << quoted(relaunched.string()) << "\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    ASSERT_TRUE(p.process->wait(10s)) << "the program quits after the hand-over";

    ASSERT_TRUE(waitForFile(relaunched, 15s)) << "the script carries on to the restart";
    EXPECT_FALSE(fs::exists(swappedRan)) << "the swapped installer ran";
    EXPECT_FALSE(fs::exists(verifiedRan));
}

}  // namespace
}  // namespace mv
