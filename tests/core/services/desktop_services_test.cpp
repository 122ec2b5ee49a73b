// Desktop services: dialogs, opening files and print pages with the default program, modification times
// and the built-in manual.
#include "core/services/desktop_services.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "platform/headless_shell.hpp"
#include "platform/shell.hpp"
#include "rpc/event_hub.hpp"
#include "rpc/op_registry.hpp"
#include "support/temp_home.hpp"
#include "util/file_io.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records dialogs and opened targets; `openFails` makes the default handler refuse.
class RecordingShell final : public platform::Shell {
public:
    void emit(std::string_view, const nlohmann::json&) override {}
    void showWindow() override { ++shown; }
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    // Both dialogs return the same chosen value, and the options are recorded even when the answer
    // is a cancel.
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions& o) override {
        dialogs.push_back(o);
        return chosen;
    }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions& o) override {
        dialogs.push_back(o);
        return chosen;
    }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view target) override {
        // Refuses before recording, so opened holds only the targets that were accepted.
        if (openFails) return fail("no browser");
        opened.emplace_back(target);
        return {};
    }

    int shown = 0;
    bool openFails = false;
    // Empty means the user cancelled the dialog.
    std::optional<std::string> chosen;
    std::vector<platform::FileDialogOptions> dialogs;
    std::vector<std::string> opened;
};

// Reads bytes unchanged; a file that cannot be opened gives an empty string, so a comparison with
// expected content fails instead of throwing.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The order of the members matters: home is in place before App is built, and App is destroyed
// before the shell that ctx may point to. ctx stays null until a test sets it, which stands for
// running without a window.
class Desktop : public ::testing::Test {
protected:
    test::TempHome home;
    RecordingShell shell;
    App app;
};

TEST_F(Desktop, DialogsCarryTheirTitlesFiltersAndDefaultName) {
    EXPECT_EQ(SelectTemplateFile(app), "") << "no window, no dialog";
    app.ctx = &shell;
    shell.chosen = "/home/t/서식.hwpx";
    EXPECT_EQ(SelectTemplateFile(app), "/home/t/서식.hwpx");
    shell.chosen.reset();
    EXPECT_EQ(SelectSaveFile(app), "") << "cancelled";
    ShowWindow(app);
    EXPECT_EQ(shell.shown, 1);

    // Two, not three: the first call had no window and so never reached the shell.
    ASSERT_EQ(shell.dialogs.size(), 2u);
    EXPECT_EQ(shell.dialogs[0].title, "HWP 서식 파일 선택");
    ASSERT_EQ(shell.dialogs[0].filters.size(), 1u);
    EXPECT_EQ(shell.dialogs[0].filters[0].displayName, "한글 문서 (*.hwp, *.hwpx)");
    EXPECT_EQ(shell.dialogs[0].filters[0].patterns, (std::vector<std::string>{"*.hwp", "*.hwpx"}));
    EXPECT_EQ(shell.dialogs[1].title, "저장할 경로 선택");
    EXPECT_EQ(shell.dialogs[1].defaultFilename, "AI작성_결과.hwp");
    EXPECT_EQ(shell.dialogs[1].filters[0].patterns, (std::vector<std::string>{"*.hwp"}));
}

TEST_F(Desktop, TextIsSavedWhereTheTeacherChoseAndNowhereOnCancel) {
    EXPECT_EQ(SaveTextFileAs(app, "a.csv", "x").value(), "") << "no window, no dialog, nothing written";
    app.ctx = &shell;
    // The blank and the comma check that the chosen path is used as it is.
    const fs::path target = home.root() / "내 문서" / "log, 1.csv";
    fs::create_directories(target.parent_path());
    shell.chosen = target.string();
    // Starts with a UTF-8 byte order mark and contains doubled CSV quotes; the bytes on disk must
    // equal it, with nothing added or converted.
    const std::string content = "\xEF\xBB\xBF번호,\"a \"\"b\"\"\"\n";
    // The folders in the suggested name are dropped before the dialog sees it, and the text goes
    // to the path the dialog returns, not to the suggestion.
    EXPECT_EQ(SaveTextFileAs(app, "../../activity_log_masked_2026-03-05.csv", content).value(), target.string());
    EXPECT_EQ(readAll(target), content);
    ASSERT_EQ(shell.dialogs.size(), 1u);
    EXPECT_EQ(shell.dialogs[0].title, "저장할 경로 선택");
    EXPECT_EQ(shell.dialogs[0].defaultFilename, "activity_log_masked_2026-03-05.csv") << "a bare name only";
    ASSERT_EQ(shell.dialogs[0].filters.size(), 1u);
    EXPECT_EQ(shell.dialogs[0].filters[0].patterns, (std::vector<std::string>{"*.csv"}));

    shell.chosen.reset();
    EXPECT_EQ(SaveTextFileAs(app, "b.csv", "y").value(), "") << "cancelled";
    // A missing parent folder is not created; the save fails with an error, unlike a cancel, which
    // succeeds with an empty path.
    shell.chosen = (home.root() / "missing-folder" / "c.csv").string();
    const auto refused = SaveTextFileAs(app, "c.csv", "z");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("파일 저장 실패: ")) << refused.error().message;
}

TEST_F(Desktop, AlwaysOnTopOpReachesTheShellAndRefusesANonBoolean) {
    EventHub events;
    platform::HeadlessShell headless(events, {});
    OpRegistry ops;
    registerDesktopOps(ops, app);
    // With nlohmann::json the braces build a one-element array, so this is the argument list
    // [true] and not a bare boolean.
    EXPECT_TRUE(ops.invoke("SetAlwaysOnTop", Json{true})) << "no window: nothing to do, no failure";

    app.ctx = &headless;
    ASSERT_TRUE(ops.invoke("SetAlwaysOnTop", Json{true}));
    EXPECT_TRUE(headless.alwaysOnTop());
    // The text "false" is refused and not converted. The window is on top at this point, so a
    // conversion would show in the next check.
    EXPECT_FALSE(ops.invoke("SetAlwaysOnTop", Json{"false"}));
    EXPECT_TRUE(headless.alwaysOnTop()) << "a refused call leaves the window as it was";
    ASSERT_TRUE(ops.invoke("SetAlwaysOnTop", Json{false}));
    EXPECT_FALSE(headless.alwaysOnTop());
}

TEST(HeadlessDialogs, AnswerFromTheTestFileLineByLineAndCancelWithout) {
    EventHub events;
    platform::HeadlessShell plain(events, {});
    EXPECT_FALSE(plain.openFileDialog({})) << "without an answers file every dialog is cancelled";

    test::TempHome home;
    const fs::path answers = home.root() / "dialogs.txt";
    // Two lines: a path with a blank in it, then an empty one. Open and save dialogs draw from the
    // same queue, so the save dialog below gets the second line.
    std::ofstream(answers) << "/tmp/a b.xlsx\n\n";
    platform::HeadlessShell shell(events, {}, answers.string());
    EXPECT_EQ(shell.openFileDialog({}), "/tmp/a b.xlsx");
    EXPECT_FALSE(shell.saveFileDialog({})) << "an empty line is a cancelled dialog";
    EXPECT_FALSE(shell.openFileDialog({})) << "no line left: cancelled";
    // Written while the shell already exists, so the answers cannot have been loaded once at
    // construction. The line ends in CR LF, and the CR must not become part of the path.
    std::ofstream(answers, std::ios::app) << "/tmp/later.mvt\r\n";
    EXPECT_EQ(shell.saveFileDialog({}), "/tmp/later.mvt") << "answers appended during the run are read";
}

TEST_F(Desktop, APathWithBlanksAmpersandsAndQuotesReachesTheOpenerAsOneArgument) {
    // The opener writes each argument it receives on a line of its own.
    const fs::path record = home.tmp() / "opened.txt";
    const fs::path opener = home.tmp() / "opener.sh";
    {
        std::ofstream script(opener);
        // The script writes to a .part file and renames it at the end, so the wait loop below,
        // which looks only for the final name, never finds a half-written record.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record.string()
               << ".part'\n"
               << "mv '" << record.string() << ".part' '" << record.string() << "'\n";
    }
    fs::permissions(opener, fs::perms::owner_all);
    const char* old = std::getenv("MAROVINTA_OPENER");
    // Copied because the setenv below may invalidate the pointer from getenv; after that, old is
    // used only to tell set from unset.
    const std::string saved = old ? old : "";
    setenv("MAROVINTA_OPENER", opener.c_str(), 1);

    const fs::path file = home.tmp() / "학급 명단 & \"최종\" 'v2'.hwp";
    std::ofstream(file) << "x";
    // Only paths the app knows from this run, or files in its own folders, are opened, so the file
    // has to be registered first.
    app.rememberChosenPath(file.string());
    const auto opened = OpenFileNatively(app, file.string());
    // The call can return before the opener has finished, so the record is awaited for up to 200
    // times 20 ms, about four seconds.
    for (int i = 0; i < 200 && !fs::exists(record); ++i) std::this_thread::sleep_for(20ms);
    // The variable is restored before the assertions, because a failed ASSERT leaves the test at
    // once and would leak the setting into later tests.
    if (old)
        setenv("MAROVINTA_OPENER", saved.c_str(), 1);
    else
        unsetenv("MAROVINTA_OPENER");

    ASSERT_TRUE(opened) << opened.error().message;
    // One argument gives exactly one line; a path split at its blanks would give several.
    EXPECT_EQ(readAll(record), file.string() + "\n");

    // A target that an opener could read as an option is refused with the usual error.
    const auto refused = OpenFileNatively(app, "--help");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("파일을 열 수 없습니다: "));
}

TEST_F(Desktop, ModificationTimeInMillisecondsOrZero) {
    // The missing file is registered, so the zero comes from its absence and not from the path
    // being unknown.
    app.rememberChosenPath((home.tmp() / "missing.hwp").string());
    EXPECT_EQ(GetFileModTimeMs(app, (home.tmp() / "missing.hwp").string()), 0);
    EXPECT_EQ(GetFileModTimeMs(app, ""), 0);
    const fs::path file = home.tmp() / "saved.hwp";
    std::ofstream(file) << "x";
    app.rememberWrittenPath(file.string());
    // The first entry is the access time and the second the modification time; they differ so that
    // reading the wrong one shows. 1,700,000,123 s and 456,000,000 ns make 1,700,000,123,456 ms.
    const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'123, 456'000'000}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(GetFileModTimeMs(app, file.string()), 1'700'000'123'456);
}

TEST_F(Desktop, OnlyDocumentsOfThisRunOrOurFoldersAreOpenedOrProbed) {
    app.ctx = &shell;
    const fs::path data = paths::appDataDir();
    // Files are readable and writable by the owner only unless a case asks for more, so an execute
    // bit is there only where a case is about it.
    const auto make = [](const fs::path& file, const std::string& content, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << content;
        fs::permissions(file, perms);
        return file.string();
    };
    const std::string chosen = make(home.root() / "문서" / "가정통신문.hwp", "hwp");
    const std::string written = make(home.root() / "다운로드" / "결과.pdf", "%PDF");
    const std::string inData = make(data / "manuals" / "manual.pdf", "%PDF");
    const std::string notOurs = make(home.root() / "남의 문서.hwp", "hwp");
    const std::string runnable = make(home.root() / "문서" / "실행.hwp", "hwp", fs::perms::owner_all);
    const std::string script = make(home.root() / "문서" / "설치.sh", "echo hi");
    // The name looks like a document but the first line makes it a script, so the extension alone
    // cannot decide.
    const std::string shebang = make(home.root() / "문서" / "몰래.hwp", "#!/bin/sh\necho hi\n");
    const std::string entry = make(data / "열기.desktop", "[Desktop Entry]\nExec=id\n");
    // A launcher entry under a .txt name; like the .desktop file it lies in the data folder, so
    // the place is allowed and the content is what stops it.
    const std::string entryByContent = make(data / "열기.txt", "[Desktop Entry]\nExec=id\n");
    // The link lies in the data folder but its target does not, and it is the target that counts.
    fs::create_symlink("/etc/passwd", data / "passwd.txt");
    // These are registered as chosen, so a refusal of the last three comes from what they are and
    // not from where they are.
    for (const auto& path : {chosen, runnable, script, shebang}) app.rememberChosenPath(path);
    app.rememberWrittenPath(written);
    // Registering a URL does not make it a file the app may open; both are still refused below.
    app.rememberChosenPath("file:///etc/passwd");
    app.rememberChosenPath("smb://server/share/a.hwp");

    struct Case {
        std::string path;
        bool opens;
        bool probed;  // a modification time is answered
    };
    // Three groups: documents that open, paths that are neither opened nor probed, and runnable
    // files in an allowed place, which still give a modification time but are not opened. In the
    // path with "..", the first step only undoes "manuals" and the second already leaves the data
    // folder.
    const Case cases[] = {
        {chosen, true, true},
        {written, true, true},
        {inData, true, true},
        {notOurs, false, false},
        {"/etc/passwd", false, false},
        {"/etc/shadow", false, false},
        {"/usr/bin/id", false, false},
        {"file:///etc/passwd", false, false},
        {"smb://server/share/a.hwp", false, false},
        {(data / "passwd.txt").string(), false, false},
        {(data / "manuals" / ".." / ".." / ".." / "남의 문서.hwp").string(), false, false},
        {runnable, false, true},
        {script, false, true},
        {shebang, false, true},
        {entry, false, true},
        {entryByContent, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Emptied for each case, so the size checked below counts this call alone.
        shell.opened.clear();
        const auto opened = OpenFileNatively(app, c.path);
        EXPECT_EQ(opened.has_value(), c.opens);
        EXPECT_EQ(shell.opened.size(), c.opens ? 1u : 0u);
        if (!c.opens) {
            EXPECT_TRUE(opened.error().message.starts_with("파일을 열 수 없습니다: ")) << opened.error().message;
        }
        EXPECT_EQ(GetFileModTimeMs(app, c.path) != 0, c.probed);
    }
}

TEST_F(Desktop, PrintPageLivesInAPrivateFolderUntilItIsRemoved) {
    app.ctx = &shell;
    const std::string html = "<html><body>3번 홍길동 010-1234-5678</body></html>";
    // The last argument is how long the page stays on disk, kept short here so that the removal
    // can be observed.
    ASSERT_TRUE(OpenPrintHTML(app, html, 300ms));
    ASSERT_EQ(shell.opened.size(), 1u);
    const fs::path page = shell.opened[0];
    EXPECT_TRUE(page.filename().string().starts_with("marovinta_print_"));
    EXPECT_EQ(page.extension(), ".html");
    EXPECT_EQ(readAll(page), html);
    // The page sits one level below the temporary folder, in a folder of its own that can be
    // removed as a whole.
    EXPECT_EQ(page.parent_path().parent_path(), home.tmp());
    struct stat folder {};
    ASSERT_EQ(::stat(page.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat file {};
    ASSERT_EQ(::stat(page.c_str(), &file), 0);
    // The mask 0077 picks the group and other bits; none may be set, whatever the owner's bits
    // are.
    EXPECT_EQ(file.st_mode & 0077, 0u);

    // Waits up to 100 times 20 ms, two seconds, for a removal due after 300 ms, and goes on as
    // soon as the folder is gone.
    for (int i = 0; i < 100 && fs::exists(page.parent_path()); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(page.parent_path())) << "removed after its time";

    shell.openFails = true;
    const auto failed = OpenPrintHTML(app, html, 300ms);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "브라우저 열기 실패: no browser");
    // Checked right after the call, without waiting for the 300 ms: a failed open removes its page
    // at once. The first page is already gone, so the whole temporary folder can be expected
    // empty.
    EXPECT_TRUE(fs::is_empty(home.tmp())) << "a page nobody will open is not left behind";
}

TEST_F(Desktop, ManualIsWrittenOnceAndRewrittenWhenItsSizeDiffers) {
    const fs::path manual = home.config() / "Marovinta" / "manuals" / "pellarine-manual.pdf";
    const std::string pdf = "%PDF-1.4 manual content";
    ASSERT_EQ(extractBuiltinManual(pdf).value(), manual);
    EXPECT_EQ(readAll(manual), pdf);
    // The result is mode 0644: others may read the manual, unlike the print pages, which hold
    // student data.
    EXPECT_EQ(fs::status(manual).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);

    // Same size: reused as it is, even with other bytes.
    std::ofstream(manual, std::ios::trunc) << std::string(pdf.size(), 'x');
    // Only the size decides. The x bytes survive because they are as many as the manual's; the
    // five bytes written further down differ in size and are replaced.
    ASSERT_TRUE(extractBuiltinManual(pdf));
    EXPECT_EQ(readAll(manual), std::string(pdf.size(), 'x'));

    std::ofstream(manual, std::ios::trunc) << "%PDF";  // truncated
    ASSERT_TRUE(extractBuiltinManual(pdf));
    EXPECT_EQ(readAll(manual), pdf);

    // Empty content is an error, although a good copy from the calls above is on disk.
    EXPECT_EQ(extractBuiltinManual("").error().message, "내장 사용 설명서 PDF 가 없습니다");
}

TEST_F(Desktop, BuiltinManualIsAPdfThatOpensFromTheDataFolder) {
    const std::string_view pdf = builtinManualPdf();
    ASSERT_TRUE(pdf.starts_with("%PDF-")) << "the build writes the manual from the help sections";
    EXPECT_NE(pdf.find("%%EOF"), std::string_view::npos);

    app.ctx = &shell;
    ASSERT_TRUE(OpenBuiltinManual(app));
    // The temporary home starts without a manual, so the file found here was written by the call
    // above before it was handed to the shell.
    const fs::path manual = home.config() / "Marovinta" / "manuals" / "pellarine-manual.pdf";
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened.front(), manual.string());
    EXPECT_EQ(readAll(manual), pdf);
}

TEST_F(Desktop, ManualFolderThatCannotBeMadeIsReported) {
    fs::create_directories(home.config() / "Marovinta");
    // A regular file takes the name the folder needs, so creating the folder fails whatever the
    // rights of the user running the test.
    std::ofstream(home.config() / "Marovinta" / "manuals") << "a file in the way";
    const auto failed = extractBuiltinManual("%PDF");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("매뉴얼 디렉토리 생성 실패: ")) << failed.error().message;
}

}  // namespace
}  // namespace mv
