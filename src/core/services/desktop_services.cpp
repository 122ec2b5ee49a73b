/*
 * Serves the page's desktop requests: window control, file dialogs, saving text, opening files,
 * printing through the default HTML handler and showing the built-in manual. Dialogs and window
 * calls need the app's context and do nothing or return an empty text without it, while opening a
 * file can fall back to the platform. Paths the page sends for opening or for a modification time
 * must pass the path rule first. Print pages live in private temporary folders that are removed
 * after a failure or, once handed over, by a delayed background thread.
 */
#include "core/services/desktop_services.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "documents/path_rules.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "rpc/op_registry.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace fs = std::filesystem;

namespace {

Status openWithDefault(App& app, const std::string& target) {
    if (app.ctx != nullptr) return app.ctx->openWithDefault(target);
    return platform::openWithDefaultHandler(target);
}

std::string errnoText() { return std::strerror(errno); }

// A fresh folder only this user can enter, under the system's temporary folder.
Result<fs::path> makePrivateTempDir() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // and holds the real folder name afterwards.
    std::string pattern = (paths::tempDir() / "marovinta_print_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return fail(errnoText());
    return fs::path(pattern);
}

// Creates `file` (it must not exist yet) with `content`.
Status writeNewFile(const fs::path& file, std::string_view content) {
    // O_EXCL makes the call fail if anything already has this name, a symbolic link included, and
    // 0600 keeps the file private from its first moment.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(errnoText());
    std::size_t written = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        // A signal may interrupt a write before any byte is taken; that is no error, and the same
        // bytes are tried again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, otherwise a write that makes no progress would keep the
        // loop running forever.
        if (n <= 0) {
            // The text is taken before close(), which may set errno itself and hide the real
            // cause.
            const std::string error = errnoText();
            ::close(fd);
            return fail(error);
        }
        // write() may take fewer bytes than offered; the next round goes on from this offset.
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts as well.
    if (::close(fd) != 0) return fail(errnoText());
    return {};
}

// A path the desktop may be handed: absolute and local (an address such as "file://…" or "smb://…"
// is not a path), and let through by the document-path rule.
bool mayTouchLocalFile(const App& app, const std::string& path) {
    return path.starts_with('/') && documents::mayUseDocumentPath(app, path);
}

// Files the default handler would run rather than show: anything executable, scripts and programs by
// their name or their first bytes, and desktop entries.
bool runsWhenOpened(const fs::path& real, const struct stat& info) {
    // One execute bit is enough, whether for owner, group or others.
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
    std::string ext = real.extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes of a Korean name can be. ".PY" is compared as ".py".
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::string_view kRunnable[] = {".desktop", ".sh",  ".bash", ".py",  ".pl",  ".rb",  ".php",
                                                     ".js",      ".jar", ".exe",  ".msi", ".bat", ".cmd", ".com",
                                                     ".scr",     ".ps1", ".vbs",  ".lnk", ".run", ".appimage"};
    for (const auto r : kRunnable)
        if (ext == r) return true;
    std::ifstream in(real, std::ios::binary);
    std::string head(32, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was really read, so a short file is not compared with its zero padding.
    head.resize(static_cast<std::size_t>(in.gcount()));
    // The literal is split because E is a hex digit: written in one piece, the escape would
    // swallow it.
    return head.starts_with("#!") || head.starts_with("\x7f" "ELF") || head.starts_with("[Desktop Entry]");
}

void removePrintPage(const fs::path& folder) {
    // The error code keeps file system errors from being thrown. On the detached thread an
    // escaping exception would end the whole program.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace

void ShowWindow(App& app) {
    if (app.ctx != nullptr) app.ctx->showWindow();
}

void SetAlwaysOnTop(App& app, bool onTop) {
    if (app.ctx != nullptr) app.ctx->setAlwaysOnTop(onTop);
}

std::string SelectTemplateFile(App& app) {
    if (app.ctx == nullptr) return {};
    platform::FileDialogOptions options;
    options.title = "HWP 서식 파일 선택";
    options.filters = {{"한글 문서 (*.hwp, *.hwpx)", {"*.hwp", "*.hwpx"}}};
    // A cancelled dialog becomes an empty string, the same answer as having no context at all.
    std::string chosen = app.ctx->openFileDialog(options).value_or("");
    app.rememberChosenPath(chosen);
    return chosen;
}

std::string SelectSaveFile(App& app) {
    if (app.ctx == nullptr) return {};
    platform::FileDialogOptions options;
    options.title = "저장할 경로 선택";
    options.defaultFilename = "AI작성_결과.hwp";
    options.filters = {{"한글 문서 (*.hwp)", {"*.hwp"}}};
    std::string chosen = app.ctx->saveFileDialog(options).value_or("");
    app.rememberChosenPath(chosen);
    return chosen;
}

// An empty string means nothing was saved because the teacher cancelled or there is no context;
// only a failed write is an error.
Result<std::string> SaveTextFileAs(App& app, std::string_view defaultName, std::string_view content) {
    if (app.ctx == nullptr) return std::string();
    platform::FileDialogOptions options;
    options.title = "저장할 경로 선택";
    // Only a plain file name is proposed; the folder is the teacher's choice in the dialog.
    options.defaultFilename = fs::path(std::string(defaultName)).filename().string();
    // "report.csv" gives the filter "csv 파일 (*.csv)" with the pattern "*.csv". A name without an
    // extension, or one ending in a bare dot, gets no filter.
    if (const std::string extension = fs::path(options.defaultFilename).extension().string(); extension.size() > 1)
        options.filters = {{extension.substr(1) + " 파일 (*" + extension + ")", {"*" + extension}}};
    const std::string chosen = app.ctx->saveFileDialog(options).value_or("");
    if (chosen.empty()) return std::string();
    const fs::path target(chosen);
    if (auto written = fileio::replaceViaTemp(fileio::tempNameBeside(target), target, content, 0644); !written)
        return fail("파일 저장 실패: " + written.error().message);
    // Recorded only after the write succeeded, so a failed save leaves no remembered path.
    app.rememberWrittenPath(chosen);
    return chosen;
}

Status OpenFileNatively(App& app, std::string_view path) {
    const std::string given(path);
    if (!mayTouchLocalFile(app, given)) return fail(std::string("파일을 열 수 없습니다: ") + documents::kPathRefused);
    std::error_code ec;
    // Symbolic links are resolved here, so the checks below and the default program get the real
    // file's path, and the extension tested is that of the target, not of the link.
    const fs::path real = fs::canonical(given, ec);
    struct stat info {};
    // Folders, devices and pipes are refused along with missing files, under the same message.
    if (ec || ::stat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("파일을 열 수 없습니다: 파일을 찾을 수 없습니다");
    if (runsWhenOpened(real, info)) {
        logLine("[Desktop] refused to hand a runnable file to the default program");
        return fail("파일을 열 수 없습니다: 실행 파일이나 스크립트는 열지 않습니다");
    }
    if (auto opened = openWithDefault(app, real.string()); !opened)
        return fail("파일을 열 수 없습니다: " + opened.error().message);
    return {};
}

// A refused path, a missing file and a failed stat all give 0, so the page cannot tell them apart.
std::int64_t GetFileModTimeMs(const App& app, std::string_view path) {
    struct stat info {};
    if (!mayTouchLocalFile(app, std::string(path)) || ::stat(std::string(path).c_str(), &info) != 0) return 0;
    // Whole seconds and the nanosecond part are joined into milliseconds: 12 s and 345678901 ns
    // give 12345.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
}

Status OpenPrintHTML(App& app, std::string_view html, std::chrono::milliseconds removeAfter) {
    // The page may hold students' data: it lives in a folder of its own that only this user can enter,
    // in a file created there for this page alone.
    const auto made = makePrivateTempDir();
    if (!made) return fail("임시 파일 생성 실패: " + made.error().message);
    const fs::path folder = *made;
    const std::int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    const fs::path page = folder / ("marovinta_print_" + std::to_string(millis) + ".html");
    if (auto written = writeNewFile(page, html); !written) {
        // The folder already exists at this point, and a partly written page may be in it, so both
        // go.
        removePrintPage(folder);
        return fail("임시 파일 생성 실패: " + written.error().message);
    }
    if (auto opened = openWithDefault(app, page.string()); !opened) {
        // Nothing will ever read the page now; leaving it behind would only leave the data lying around.
        removePrintPage(folder);
        return fail("브라우저 열기 실패: " + opened.error().message);
    }
    // The default program may read the page only after this function has returned, hence the
    // delay. The folder is captured by value because the local variable is gone by then, and
    // detaching lets the caller return at once.
    std::thread([folder, removeAfter] {
        std::this_thread::sleep_for(removeAfter);
        removePrintPage(folder);
    }).detach();
    return {};
}

Result<fs::path> extractBuiltinManual(std::string_view content) {
    if (content.empty()) return fail("내장 사용 설명서 PDF 가 없습니다");
    const fs::path folder = paths::appDataDir() / "manuals";
    if (auto made = fileio::makeDirs(folder, 0755); !made)
        return fail("매뉴얼 디렉토리 생성 실패: " + made.error().message);
    const fs::path manual = folder / "pellarine-manual.pdf";
    std::error_code ec;
    // A copy of the same length is reused without comparing its bytes; another length, as after a
    // changed manual, causes a rewrite. The error code is tested last so that it also covers the
    // file_size call.
    if (fs::is_regular_file(manual, ec) && fs::file_size(manual, ec) == content.size() && !ec) return manual;
    if (auto written = fileio::replaceViaTemp(fileio::tempNameBeside(manual), manual, content, 0644);
        !written)
        return fail("매뉴얼 추출 실패: " + written.error().message);
    return manual;
}

Status OpenBuiltinManual(App& app) {
    // A failed extraction returns from here with its own message, and nothing is opened.
    const fs::path manual = MV_TRY(extractBuiltinManual(builtinManualPdf()));
    return openWithDefault(app, manual.string());
}

void registerDesktopOps(OpRegistry& ops, App& app) {
    ops.add("ShowWindow", [&app] { ShowWindow(app); });
    ops.add("SetAlwaysOnTop", [&app](bool onTop) { SetAlwaysOnTop(app, onTop); });
    ops.add("SelectTemplateFile", [&app] { return SelectTemplateFile(app); });
    ops.add("SelectSaveFile", [&app] { return SelectSaveFile(app); });
    ops.add("SaveTextFileAs", [&app](std::string defaultName, std::string content) {
        return SaveTextFileAs(app, defaultName, content);
    });
    ops.add("OpenFileNatively", [&app](std::string path) { return OpenFileNatively(app, path); });
    ops.add("GetFileModTimeMs", [&app](std::string path) { return GetFileModTimeMs(app, path); });
    // The page passes only the HTML; how long the file stays is left to the function's default.
    ops.add("OpenPrintHTML", [&app](std::string html) { return OpenPrintHTML(app, html); });
    ops.add("OpenBuiltinManual", [&app] { return OpenBuiltinManual(app); });
}

}  // namespace mv
