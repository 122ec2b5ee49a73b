// Files and plug-ins of the school server, against the fake school server on 127.0.0.1.
#include "accounts/school_files.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "accounts/account_ops.hpp"
#include "core/store/store_fixture.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/hwp/scripted_hwp.hpp"
#include "fakes/fake_school_server.hpp"
#include "platform/shell.hpp"
#include "rpc/op_registry.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Dialog answers queued by the test; every dialog's options are kept.
class DialogShell final : public platform::Shell {
public:
    void emit(std::string_view, const Json&) override {}
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    // Options are recorded before the answer is taken, so a cancelled dialog still shows up in
    // opened. Open and save dialogs draw from the same queue, so a test must queue its answers in
    // the order the dialogs will appear.
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions& o) override {
        opened.push_back(o);
        return next();
    }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions& o) override {
        saved.push_back(o);
        return next();
    }
    // Hands the list out once: the next call returns an empty vector, which stands for a cancelled
    // dialog. The clear() matters because a moved-from vector has no guaranteed contents.
    std::vector<std::string> openFilesDialog(const platform::FileDialogOptions& o) override {
        opened.push_back(o);
        auto chosen = std::move(many);
        many.clear();
        return chosen;
    }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view) override { return {}; }

    // An empty queue and a queued nullopt both mean that the user cancelled, so a test that queues
    // nothing gets a cancellation rather than a hang or a crash.
    std::optional<std::string> next() {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> many;
    std::vector<platform::FileDialogOptions> opened;
    std::vector<platform::FileDialogOptions> saved;
};

class SchoolFiles : public test::StoreTest {
protected:
    // The base fixture goes first because app comes from it. The session is set last, since it
    // needs the running server's base url and a token issued by the fake.
    void SetUp() override {
        StoreTest::SetUp();
        school.addAccount({.email = "kim@school.kr", .password = "pw-1234"});
        school.install(server);
        server.start();
        app.ctx = &shell;
        app.setSession(server.baseUrl(), school.issueToken(), "");
    }
    // app.ctx points at the shell member of this fixture, so it is cleared before that member is
    // destroyed.
    void TearDown() override { app.ctx = nullptr; }

    fs::path write(const std::string& name, const std::string& bytes) {
        const fs::path p = home.tmp() / name;
        // The stream is a temporary and is destroyed at the end of this statement, so the bytes
        // are flushed and the file closed before the path is handed out.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

    // A file of `size` bytes that takes no room on disk (a hole).
    fs::path sparse(const std::string& name, std::uint64_t size) {
        const fs::path p = home.tmp() / name;
        // resize_file needs an existing file, so an empty one is created and closed first; growing
        // it then makes it read as zeros.
        std::ofstream(p, std::ios::binary).close();
        fs::resize_file(p, size);
        return p;
    }

    test::LoopbackServer server;
    test::FakeSchoolServer school;
    DialogShell shell;
};

// Stream-buffer iterators copy raw bytes without skipping blanks. A file that cannot be opened
// yields an empty string, so a comparison with expected contents fails instead of throwing.
std::string contentsOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// On Linux ru_maxrss is in KiB and is a high-water mark for the whole process. It does not fall
// when memory is freed, so a difference of two readings shows just the growth beyond the earlier
// peak.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(SchoolFiles, AnUploadSendsTheFileThenPluginAndStorageAndLinksTheStoredFile) {
    // The escape \x89 ends at the P because P is no hex digit, so the content is 1 + 17 = 18
    // bytes, the size checked below.
    const auto path = write("상담 사진.png", "\x89PNG small picture");
    const UploadFileResult r = uploadFileToServer(app, path);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.id, "file-1");
    EXPECT_EQ(r.file_name, "상담 사진.png");
    EXPECT_EQ(r.size, 18);
    EXPECT_EQ(r.url, server.baseUrl() + "/api/core/files/file-1") << "the server's own url is replaced";
    EXPECT_EQ(r.error, "");

    const auto uploads = school.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    // The comparison covers order as well as names: the file part has to come before the two plain
    // fields.
    EXPECT_EQ(uploads[0].partNames, (std::vector<std::string>{"file", "plugin_id", "storage"}));
    EXPECT_EQ(uploads[0].fields.at("plugin_id"), "messenger");
    EXPECT_EQ(uploads[0].fields.at("storage"), "auto");
    EXPECT_EQ(uploads[0].bytes, "\x89PNG small picture");

    const std::string dataUrl = GetFileDataURL(app, r.id);
    // The media type between the prefix and the base64 marker is left open; the start and the
    // encoded payload are what is pinned down.
    EXPECT_TRUE(dataUrl.starts_with("data:")) << dataUrl;
    EXPECT_TRUE(dataUrl.ends_with(";base64," + base64::encode("\x89PNG small picture"))) << dataUrl;
}

TEST_F(SchoolFiles, HostileFileNamesStayInsideTheirPartHeader) {
    // The first name tries to close the quoted file name and add a second name parameter; the
    // second tries to start a new header line with CR LF. Both are legal file names on Linux,
    // where just the slash and the zero byte are barred.
    for (const std::string name : {"a\"; name=\"plugin_id.txt", "줄\r\nX-Injected: 1.txt"}) {
        const auto path = write(name, "x");
        ASSERT_TRUE(uploadFileToServer(app, path).success);
        const auto fromBytes = UploadFileFromBytes(app, name, base64::encode("y"));
        ASSERT_TRUE(fromBytes.success) << fromBytes.error;
    }
    // Two names sent by two routes, from a path and from bytes, give four uploads to check here.
    for (const auto& up : school.uploads()) {
        EXPECT_EQ(up.partNames, (std::vector<std::string>{"file", "plugin_id", "storage"})) << up.fileName;
        EXPECT_EQ(up.fields.at("plugin_id"), "messenger");
        EXPECT_EQ(up.fileName.find('\n'), std::string::npos);
        EXPECT_EQ(up.fileName.find('"'), std::string::npos);
    }
}

TEST_F(SchoolFiles, AFileOfExactlyTheLimitIsStreamedAndOneByteMoreIsRefusedUnsent) {
    const auto limit = sparse("limit.bin", kUploadLimitBytes);
    // Read before the upload so that the difference afterwards is the upload's own growth; the
    // bound of 128 * 1024 KiB is 128 MiB.
    const long before = peakKiB();
    const UploadFileResult r = uploadFileToServer(app, limit);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.size, static_cast<std::int64_t>(kUploadLimitBytes));
    EXPECT_EQ(school.uploads().back().size, kUploadLimitBytes);
    // Streamed: the peak grows by far less than the file (the fake keeps its first 8 MiB).
    EXPECT_LT(peakKiB() - before, 128 * 1024) << "KiB added to the peak";

    const auto over = sparse("over.bin", kUploadLimitBytes + 1);
    const UploadFileResult refused = uploadFileToServer(app, over);
    EXPECT_FALSE(refused.success);
    // The size is shown in whole megabytes, so the one extra byte does not appear and the text
    // still says 1024MB.
    EXPECT_EQ(refused.error, "허용 용량(1GB)을 초과했습니다. (파일 크기: 1024MB)");
    // Still the single upload from above: the size check comes before anything is sent.
    EXPECT_EQ(school.uploads().size(), 1u);
}

TEST_F(SchoolFiles, AnswersOtherThanCreatedAreFailuresWithStatusAndBody) {
    const auto path = write("a.txt", "hello");
    struct Case {
        int status;
        std::string body;
        std::string error;
    };
    // A 200 with a usable id still counts as a failure, because 201 is the success status. An
    // empty body leaves the message ending in the colon and blank.
    for (const Case& c : {Case{200, R"({"id":"x"})", R"(업로드 실패 (200): {"id":"x"})"},
                          Case{413, "too large", "업로드 실패 (413): too large"},
                          Case{500, "", "업로드 실패 (500): "}}) {
        school.failNext("/api/core/files/upload", c.status, c.body);
        const auto r = uploadFileToServer(app, path);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.id, "");
        // The comparison is exact, so it also fixes that a failed result has no url key in its
        // JSON.
        const Json expected = {{"success", false}, {"id", ""},   {"file_name", ""},
                               {"content_type", ""}, {"size", 0}, {"error", c.error}};
        EXPECT_EQ(Json(r), expected);
    }
    school.failNext("/api/core/files/upload", 201, R"({"file_name":"a.txt","url":"https://cdn.example/a"})");
    const auto noId = uploadFileToServer(app, path);
    EXPECT_TRUE(noId.success);
    EXPECT_EQ(noId.url, "https://cdn.example/a") << "without an id the server's url stays";
    // A 201 alone is not enough: a body that is not JSON turns the upload into a failure with its
    // own message.
    school.failNext("/api/core/files/upload", 201, "not json");
    EXPECT_EQ(uploadFileToServer(app, path).error, "응답 파싱 실패");
}

TEST_F(SchoolFiles, UnreachableServerAndUnreadableFilesNeverLeakTheAddressOrToken) {
    // Nothing listens on the chosen port, so the calls below fail to connect. Comparing whole
    // messages, not fragments, is what proves that neither the address nor the token was appended.
    app.setSession("http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()), "secret-token", "");
    const auto r = uploadFileToServer(app, write("a.txt", "x"));
    EXPECT_EQ(r.error, "서버에 연결할 수 없습니다");
    const auto plugins = GetPlugins(app);
    ASSERT_FALSE(plugins);
    EXPECT_EQ(plugins.error().message, "서버에 연결할 수 없습니다");
    EXPECT_EQ(DownloadFile(app, "f", "a.txt").error, "서버에 연결할 수 없습니다");
    // This call returns a bare string and has no place for an error, so an empty string stands for
    // failure.
    EXPECT_EQ(GetFileDataURL(app, "f"), "");

    // The session still points at the dead port, yet the file error is reported, so opening the
    // file comes before connecting.
    const auto missing = uploadFileToServer(app, home.tmp() / "없는 파일.txt");
    EXPECT_TRUE(missing.error.starts_with("파일을 열 수 없습니다: ")) << missing.error;
}

TEST_F(SchoolFiles, ChosenFilesAreUploadedInTurnAndAFailedOneDoesNotStopTheRest) {
    // The middle path is never written, so it fails to open between two good files. Results are
    // expected one per chosen path and in the same order.
    shell.many = {write("1.txt", "one").string(), (home.tmp() / "gone.txt").string(), write("3.txt", "three").string()};
    const auto results = SelectAndUploadFiles(app);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].success);
    EXPECT_FALSE(results[1].success);
    EXPECT_TRUE(results[1].error.starts_with("파일을 열 수 없습니다")) << results[1].error;
    EXPECT_TRUE(results[2].success);
    EXPECT_EQ(results[2].file_name, "3.txt");
    EXPECT_EQ(shell.opened.back().title, "파일 선택");
    ASSERT_EQ(shell.opened.back().filters.size(), 1u);
    EXPECT_EQ(shell.opened.back().filters[0].displayName, "모든 파일 (*.*)");

    OpRegistry ops;
    registerAccountOps(ops, app);
    // The shell gave its list away in the first call, so this one sees an empty choice, and the op
    // answers JSON null rather than an empty array.
    EXPECT_EQ(ops.invoke("SelectAndUploadFiles", Json::array()).value(), Json(nullptr)) << "cancelled";
}

TEST_F(SchoolFiles, SilentSavesTakeAPlainFileNameOnly) {
    const std::string data = base64::encode("%PDF-1.4 e2e");
    // Covers both kinds of slash, a drive prefix, an empty name, the two dot names, an absolute
    // path and a line break.
    for (const std::string name : {"../escape.pdf", "a/b.pdf", "a\\b.pdf", "C:evil.pdf", "", ".", "..",
                                   "/tmp/abs.pdf", "줄\n바꿈.pdf"}) {
        const auto r = SaveFileBytesSilently(app, name, data);
        EXPECT_FALSE(r.success) << name;
        EXPECT_EQ(r.error, "파일 저장 실패: 잘못된 파일 이름입니다") << name;
    }
    // From exports/ravaru_e2e_pdfs, where accepted files go, one step up would land exactly here.
    EXPECT_FALSE(fs::exists(home.root() / "exports" / "escape.pdf"));
    // Another program may own a file of that name, so its mere existence is no failure; it has to
    // be 12 bytes long as well, the length of the test data.
    EXPECT_FALSE(fs::exists("/tmp/abs.pdf") && fs::file_size("/tmp/abs.pdf") == 12);

    EXPECT_EQ(SaveFileBytesSilently(app, "x.pdf", "not base64!").error, "데이터 디코딩 실패");
    const auto ok = SaveFileBytesSilently(app, "서명본 1.pdf", data);
    ASSERT_TRUE(ok.success) << ok.error;
    // The returned path is relative, so the stat and the read below resolve it against the current
    // working directory.
    EXPECT_EQ(ok.file_path, "exports/ravaru_e2e_pdfs/서명본 1.pdf");
    struct stat info {};
    ASSERT_EQ(::stat(ok.file_path.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions to compare.
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_EQ(contentsOf(ok.file_path), "%PDF-1.4 e2e");
}

TEST_F(SchoolFiles, DownloadsAskForATargetOnlyForAStoredFile) {
    const auto up = UploadFileFromBytes(app, "계획서.hwp", base64::encode("HWP bytes"));
    ASSERT_TRUE(up.success);

    const auto missing = DownloadFile(app, "file-404", "계획서.hwp");
    EXPECT_EQ(missing.error, "다운로드 실패 (404)");
    // The file is fetched before the user is asked for a target, so a 404 ends the call without a
    // dialog.
    EXPECT_TRUE(shell.saved.empty()) << "no dialog for a failed download";

    shell.answers.push_back(std::nullopt);
    const auto cancelled = DownloadFile(app, up.id, "계획서.hwp");
    EXPECT_FALSE(cancelled.success);
    // Cancelling is not a success but carries no error text, and the JSON then leaves the error
    // key out, which lets a caller tell it from a real failure.
    EXPECT_EQ(cancelled.error, "");
    EXPECT_EQ(Json(cancelled).dump(), R"({"success":false})");

    const fs::path target = home.tmp() / "받은 계획서.hwp";
    shell.answers.push_back(target.string());
    const auto saved = DownloadFile(app, up.id, "계획서.hwp");
    ASSERT_TRUE(saved.success) << saved.error;
    EXPECT_EQ(saved.file_path, target.string());
    EXPECT_EQ(contentsOf(target), "HWP bytes");
    EXPECT_EQ(shell.saved.back().title, "파일 저장");
    EXPECT_EQ(shell.saved.back().defaultFilename, "계획서.hwp");
    ASSERT_EQ(shell.saved.back().filters.size(), 2u);
    EXPECT_EQ(shell.saved.back().filters[0].displayName, "파일 (*.hwp)");
    EXPECT_EQ(shell.saved.back().filters[0].patterns, std::vector<std::string>{"*.hwp"});

    EXPECT_EQ(SaveFileBytes(app, "a.txt", "%%%").error, "데이터 디코딩 실패");
}

TEST_F(SchoolFiles, SaveDialogFiltersFollowTheLastDotOfTheBaseName) {
    struct Case {
        const char* name;
        const char* display;
        const char* pattern;
    };
    // A dot counts just when it follows the last separator, and both slashes are separators:
    // dir.v2/name has base name name and so no extension. With a.tar.gz the last dot wins and
    // gives gz.
    for (const Case& c : {Case{"report.pdf", "파일 (*.pdf)", "*.pdf"}, Case{"noext", "파일 (*)", "*"},
                          Case{"dir.v2/name", "파일 (*)", "*"}, Case{"a\\b.c\\name", "파일 (*)", "*"},
                          Case{"a.tar.gz", "파일 (*.gz)", "*.gz"}}) {
        const auto filters = saveDialogFilters(c.name);
        ASSERT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters[0].first, c.display) << c.name;
        EXPECT_EQ(filters[0].second, c.pattern) << c.name;
        EXPECT_EQ(filters[1], (std::pair<std::string, std::string>{"모든 파일 (*.*)", "*.*"}));
    }
}

TEST_F(SchoolFiles, PluginsAreListedAndIdsStayOneSegment) {
    auto plugins = GetPlugins(app);
    ASSERT_TRUE(plugins) << plugins.error().message;
    ASSERT_EQ(plugins->size(), 2u);
    EXPECT_EQ((*plugins)[0].id, "todo");
    EXPECT_TRUE((*plugins)[0].enabled);
    // rfind with position 0 can match at the start alone, so this is a prefix test that leaves the
    // rest of the token open.
    EXPECT_EQ(server.requests().back().headers.at("Authorization").rfind("Bearer school-token-", 0), 0u);

    // Unencoded, "../plugins" would be folded into the plug-in list's path.
    EXPECT_EQ(GetFileDataURL(app, "../plugins"), "");

    // Two malformed shapes: an object where a list is expected, then a list whose entry has a
    // number as id. One bad entry fails the whole list instead of being skipped.
    school.setPlugins(Json{{"not", "a list"}});
    EXPECT_EQ(GetPlugins(app).error().message, "플러그인 목록을 파싱할 수 없습니다");
    school.setPlugins(Json::array({{{"id", 5}}}));
    EXPECT_EQ(GetPlugins(app).error().message, "플러그인 목록을 파싱할 수 없습니다");

    app.setSession(server.baseUrl(), "", "");
    EXPECT_FALSE(GetPlugins(app)) << "the fake refuses the empty token";
    // "Bearer " on the wire; the fake's header parsing drops the trailing blank.
    EXPECT_EQ(server.requests().back().headers.at("Authorization"), "Bearer");
}

TEST_F(SchoolFiles, AnHwpDocumentIsUploadedAsAPdfNamedAfterItsBaseName) {
    auto hwp = std::make_shared<test::ScriptedHwp>();
    // The scripted print has to write the file itself, since the bytes found at that path are what
    // gets uploaded as the PDF.
    hwp->print = [](const std::string& file, std::int64_t) {
        std::ofstream(file, std::ios::binary) << "%PDF-1.4 " << std::string(2000, 'p');
        return platform::Variant(true);
    };
    // The scripted automation is put in place before the worker starts, so the worker finds it
    // there.
    app.hwpAutomation = hwp->automation();
    startHwpWorker(app);

    // The upper-case extension checks that the document type is recognised regardless of case.
    shell.answers.push_back(write("가정통신문.HWP", "HWP document").string());
    const auto r = SelectAndUploadDoc(app);
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.file_name, "가정통신문.pdf");
    EXPECT_TRUE(school.uploads().back().bytes.starts_with("%PDF-1.4"));
    EXPECT_EQ(shell.opened.back().title, "전자문서/서명용 파일 선택");
    EXPECT_EQ(shell.opened.back().filters[0].patterns, (std::vector<std::string>{"*.hwp", "*.hwpx", "*.pdf"}));

    // A PDF skips the conversion and keeps its name. The queue is then empty, so the following
    // call is a cancellation, which here carries a message, unlike a cancelled download.
    shell.answers.push_back(write("서명.pdf", "%PDF plain").string());
    EXPECT_EQ(SelectAndUploadDoc(app).file_name, "서명.pdf");
    EXPECT_EQ(SelectAndUploadDoc(app).error, "파일 선택이 취소되었습니다");

    // Print now reports false and writes nothing, so the conversion fails and its error has to
    // reach the upload result.
    hwp->print = [](const std::string&, std::int64_t) { return platform::Variant(false); };
    shell.answers.push_back(write("b.hwpx", "HWPX").string());
    const auto failed = SelectAndUploadDoc(app);
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.error.starts_with("HWP 변환 실패: ")) << failed.error;
}

}  // namespace
}  // namespace mv
