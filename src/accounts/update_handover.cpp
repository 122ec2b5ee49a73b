// The hand-over to a verified installer: a fixed shell script, given this process's id, the installer,
// the program and the installer's verified digest as arguments, waits for this process to end, checks the
// installer's digest once more, runs it silently and starts the program again; the program then quits.
#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <cstdlib>

#include <thread>

#include <nlohmann/json.hpp>

#include "accounts/updater.hpp"
#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// The program quits right after the hand-over: none of its open files, least of all its listening
// sockets (the NEIS bridge's fixed port), may live on in the script, the installer or the next program.
void keepOpenFilesFromChildren() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        const int fd = std::atoi(entry.path().filename().c_str());
        if (fd > 2) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}

}  // namespace

std::string handOverScript() {
    // Every value arrives as an argument and is only ever expanded inside double quotes, so blanks,
    // apostrophes and any other character in a path reach the installer unchanged.
    return R"(#!/bin/sh
# marovinta update hand-over: waits for the program to end, runs the installer, starts the program again.
# Arguments: the program's process id, the installer, the program, the installer's verified SHA-256.
target_pid=$1
installer=$2
app=$3
expected=$4
while kill -0 "$target_pid" 2>/dev/null; do
    sleep 0.5
done
# The installer runs only while it still holds the verified bytes.
actual=$(sha256sum < "$installer" 2>/dev/null | cut -d ' ' -f 1)
if [ -z "$expected" ] || [ "$actual" != "$expected" ]; then
    echo "marovinta update: the installer no longer matches its verified checksum; not run" >&2
elif [ -w "$installer" ]; then
    "$installer" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART
else
    pkexec "$installer" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART
fi
if [ -e "$app" ]; then
    "$app" </dev/null >/dev/null 2>&1 &
fi
)";
}

Status ApplyUpdate(App& app, const UpdateTimings& timings) {
    const AppState state = app.state();
    if (state.downloadedInstallerPath.empty() || state.downloadedVersion.empty())
        return fail("다운로드된 업데이트 파일이 없습니다");
    const std::string& version = state.downloadedVersion;
    const fs::path installer = state.downloadedInstallerPath;
    logLine("[Updater] 업데이트 설치를 실행합니다 (버전: {}, 파일: {})", version, installer.string());

    // The file must still be the one that passed verification.
    const auto digest = computeSHA256(installer);
    if (!digest || *digest != state.downloadedSha256) {
        logLine("[Updater] 설치 파일이 검증 이후 바뀌었거나 읽을 수 없습니다: {}",
                digest ? "checksum mismatch" : digest.error().message);
        return fail("업데이트 파일이 검증 후 변경되어 설치를 중단했습니다. 업데이트를 다시 확인해 주세요.");
    }

    const auto program = paths::executablePath();
    if (!program) {
        logLine("[Updater] 업데이터 스크립트 실행 실패: {}", "the program's own path is unknown");
        return fail("업데이트를 시작하지 못했습니다");
    }

    const fs::path script = installer.parent_path() / ("marovinta_update_" + version + ".sh");
    if (auto written = fileio::replaceViaTemp(fileio::tempNameBeside(script), script, handOverScript(), 0644);
        !written) {
        logLine("[Updater] 스크립트 작성 실패: {}", written.error().message);
        return written;
    }

    // A second consent (a double click, or the start-up kind meeting the teacher's) starts no second
    // installer.
    if (app.updateHandOverStarted.exchange(true)) return fail("업데이트 설치가 이미 진행 중입니다");
    keepOpenFilesFromChildren();
    if (auto started = platform::spawnDetached(
            {"/bin/sh", script.string(), std::to_string(::getpid()), installer.string(), program->string(), *digest});
        !started) {
        app.updateHandOverStarted = false;
        logLine("[Updater] 업데이터 스크립트 실행 실패: {}", started.error().message);
        return started;
    }

    logLine("[Updater] 업데이터 스크립트가 시작되었습니다. 앱을 종료하고 업데이트를 진행합니다.");
    if (app.ctx != nullptr) {
        app.ctx->emit("update:restarting", Json{{"version", version}});
        // The call answers first; the quit follows a moment later, as the page expects.
        std::thread([&app, delay = timings.quitDelay] {
            std::this_thread::sleep_for(delay);
            app.ctx->quit();
        }).detach();
    }
    return {};
}

}  // namespace mv
