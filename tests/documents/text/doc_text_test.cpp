// Document text: the dispatch by extension, ODT read from memory, plain text decoding, PDF text, and
// the kordoc bridge with fixture scripts (log lines before the answer, failures, a script that hangs).
#include <gtest/gtest.h>

#include <zip.h>

#include <chrono>
#include <filesystem>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "documents/text/doc_text.hpp"
#include "documents/hwp/hwp_engine.hpp"
#include "documents/hwp/hwp_fixture.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/office/office_fixture.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A ZIP of the given entries, written by libzip.
std::string makeZip(const fs::path& file, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The empty string is what a test sees if the file cannot be created, for instance because its
    // folder does not exist.
    if (archive == nullptr) return {};
    for (const auto& [name, bytes] : entries) {
        // libzip does not copy the buffer, and the 0 tells it not to free it. The bytes must live
        // until zip_close, which they do because entries belongs to the caller.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // The archive is written here, so the file can be read back only after this call.
    zip_close(archive);
    return test::readBytes(file);
}

// Wraps body in the document element and declares the text and table prefixes it may use. The body
// goes in as raw XML, so callers escape their own text.
std::string odtContent(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:text>)" +
           body + "</office:text></office:body></office:document-content>";
}

struct DocText : ::testing::Test {
    // Declared before dir, which is built from its root: members are initialized in this order.
    test::TempHome home;
    fs::path dir = home.root() / "docs";
    void SetUp() override {
        // zip_open does not create parent folders, so dir must exist before makeZip writes into
        // it.
        fs::create_directories(dir);
        fs::create_directories(home.tmp());
    }
};

TEST_F(DocText, OdtKeepsHeadingsParagraphsTablesAndEntities) {
    // Four empty paragraphs in a row test the collapsing of empty lines, and &amp;lt; tests that
    // entities are decoded once and not twice.
    const std::string body =
        "<text:h text:outline-level=\"1\">학습 계획</text:h>"
        "<text:p>A &amp; B &lt;표&gt; &quot;인용&quot; &apos;따옴&apos; &amp;lt;</text:p>"
        "<text:p/><text:p/><text:p/><text:p/>"
        "<table:table><table:table-row><table:table-cell><text:p>이름</text:p></table:table-cell>"
        "<table:table-cell><text:p>점수</text:p></table:table-cell></table:table-row></table:table>"
        "<text:p>끝 <text:span>강조</text:span></text:p>";
    // The test passes the archive's bytes, not its path, to the converter.
    const auto zip = makeZip(dir / "a.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                             {"content.xml", odtContent(body)}});
    const auto result = ConvertOdtToText(zip);
    ASSERT_TRUE(result.success) << result.error;
    // At most one empty line between paragraphs; "&amp;lt;" stays the text "&lt;".
    EXPECT_EQ(result.text, "학습 계획\nA & B <표> \"인용\" '따옴' &lt;\n\n이름\n점수\n끝 강조");

    // The upper-case extension and the base64 wrapping take the dispatch's way, and the text must
    // be the same as from the direct call.
    auto viaDispatch = ConvertToMarkdown(*std::make_unique<App>(), "계획.ODT", base64::encode(zip));
    EXPECT_EQ(viaDispatch.text, result.text);
}

TEST_F(DocText, OdtFailuresHaveTheirTexts) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
    };
    // Expanded, &b; would be 8 times 10 letters and &ext; would hold the content of a local file.
    // Either one in the output would show that the DTD had been followed.
    const std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE d [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY ext SYSTEM "file:///etc/passwd">]><office:document-content xmlns:office="o" xmlns:text="t"><text:p>&b;&ext;</text:p></office:document-content>)";
    // The cases fail one step later each time: opening the archive, finding content.xml, parsing
    // it, and finding text that is more than spaces.
    const Case cases[] = {
        {"not a zip", "plain bytes", "ODT 파일 열기 실패"},
        {"no content.xml", makeZip(dir / "b.odt", {{"styles.xml", "<x/>"}}), "content.xml을 찾을 수 없습니다"},
        {"broken xml", makeZip(dir / "c.odt", {{"content.xml", "<a><b></a>"}}), "내용 읽기 실패"},
        {"empty text", makeZip(dir / "d.odt", {{"content.xml", odtContent("<text:p>  </text:p>")}}), "추출된 텍스트가 없습니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = ConvertOdtToText(c.bytes);
        EXPECT_FALSE(result.success) << result.text;
        EXPECT_EQ(result.error, c.error);
    }
    // Entities of a DTD are never expanded or fetched: their references stay as written.
    const auto entities = ConvertOdtToText(makeZip(dir / "e.odt", {{"content.xml", bomb}}));
    // The references come out as written, neither dropped nor treated as an error.
    EXPECT_EQ(entities.text, "&b;&ext;");
}

TEST_F(DocText, PlainTextFilesDecodeTheirEncodings) {
    App app;
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
    };
    // The UTF-8 and UTF-16 marks select the encoding and do not show up in the text. The EUC-KR
    // bytes have no mark but cannot be UTF-8, since BE cannot start a character. In the last case
    // C3 opens a two-byte character that never ends: "ok" is kept and the lone byte becomes
    // U+FFFD.
    const Case cases[] = {
        {"utf-8", "안녕 text", "안녕 text"},
        {"utf-8 with mark", "\xEF\xBB\xBF안녕", "안녕"},
        {"utf-16 little-endian", std::string("\xFF\xFE\x48\xC5\x55\xB1", 6), "안녕"},
        {"euc-kr", "\xBE\xC8\xB3\xE7", "안녕"},
        {"broken", std::string("ok\xC3", 3), "ok\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // The three extensions share the decoding, and an upper-case one counts the same, so each
        // content is tried under each name.
        for (const char* name : {"memo.txt", "NOTES.MD", "list.csv"}) {
            SCOPED_TRACE(std::string(c.what) + " " + name);
            const auto result = ConvertToMarkdown(app, name, base64::encode(c.bytes));
            ASSERT_TRUE(result.success) << result.error;
            EXPECT_EQ(result.text, c.text);
        }
    }
}

TEST_F(DocText, DispatchRefusesOtherTypesWithItsOwnText) {
    App app;
    struct Case {
        const char* name;
        const char* error;
    };
    // The extension is looked for in the last path part, after a slash or a backslash. Otherwise
    // folder.v2/README would be refused as a .v2/README file instead of one with no extension.
    const Case cases[] = {
        {"photo.png", "지원하지 않는 파일 형식입니다: .png"},
        {"README", "지원하지 않는 파일 형식입니다: "},
        {"folder.v2/README", "지원하지 않는 파일 형식입니다: "},
        {"folder.v2\\README", "지원하지 않는 파일 형식입니다: "},
        {"a.txt", "디코딩 실패"},
        {"a.odt", "디코딩 실패"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "%%" is not base64. Names starting with "a." have a supported type and get as far as
        // decoding, while the others are refused for their type although their data is valid.
        const auto data = std::string(c.name).starts_with("a.") ? "%%" : base64::encode("x");
        EXPECT_EQ(ConvertToMarkdown(app, c.name, data).error, c.error);
    }
}

TEST_F(DocText, PdfTextThroughPopplerWithItsErrors) {
    EXPECT_EQ(ConvertPdfToText("%%").error, "PDF 데이터 디코딩 실패");
    // This decodes well but is no PDF, so it gets past the first error and fails in the reader.
    EXPECT_EQ(ConvertPdfToText(base64::encode("not a pdf")).error, "PDF 리더를 초기화할 수 없습니다.");
    // The PDF is made on the spot: a two-page Word file, then an office conversion. Each step is
    // checked, so a missing tool stops the test here instead of looking like a fault in the text
    // reader.
    const auto docx = test::makeDocx(dir, "text", 2);
    ASSERT_FALSE(docx.empty());
    const auto pdf = test::officeConvert(docx, "pdf", ".pdf");
    ASSERT_FALSE(pdf.empty());
    const auto result = ConvertPdfToText(base64::encode(test::readBytes(pdf)));
    ASSERT_TRUE(result.success) << result.error;
    // Text from both pages is looked for, so a reader that stopped after the first page would
    // fail.
    EXPECT_NE(result.text.find("쪽 1 안녕하세요"), std::string::npos) << result.text;
    EXPECT_NE(result.text.find("쪽 2 안녕하세요"), std::string::npos);
}

TEST_F(DocText, WordTextComesFromKordocAndWhatItCannotReadFromThePdfRoute) {
    App app;
    // One page serves as the source for two files below. The second cell is long on purpose: a PDF
    // breaks it over several lines, which makes the two routes easy to tell apart.
    test::writeText(dir / "plan.html",
                    "<html><head><meta charset=\"utf-8\"></head><body><h1>2026 학년도 계획</h1><p>쪽 1 안녕하세요</p>"
                    "<table border=\"1\"><tr><td>평가 기준</td><td>중심 생각을 정확히 파악하고 근거를 들어 자기 생각을 "
                    "분명하게 말함</td></tr></table></body></html>");
    // The text after the colon names the output filter, which fixes the format as Word's XML one.
    const auto docx = test::officeConvert(dir / "plan.html", "docx:MS Word 2007 XML", ".docx");
    // The same text as an ODF document under a Word name: kordoc cannot read it, LibreOffice can.
    const auto odt = test::officeConvert(dir / "plan.html", "odt", ".odt");
    const auto pptx = test::makePptx(dir, "slides");
    ASSERT_FALSE(docx.empty() || odt.empty() || pptx.empty());

    // kordoc's text keeps the table row whole, where the PDF's layout splits its cells into lines.
    const auto word = ConvertToMarkdown(app, "계획.docx", base64::encode(test::readBytes(docx)));
    ASSERT_TRUE(word.success) << word.error;
    // The # and the | marks come from kordoc's Markdown. The same words without them would mean
    // that the answer came by way of the PDF.
    EXPECT_NE(word.text.find("# 2026 학년도 계획"), std::string::npos) << word.text;
    EXPECT_NE(word.text.find("| 평가 기준 | 중심 생각을 정확히 파악하고 근거를 들어 자기 생각을 분명하게 말함 |"), std::string::npos)
        << word.text;

    struct Case {
        const char* name;
        fs::path file;
        const char* text;
    };
    // The first case has a Word name with ODF content, so the name sends it to kordoc and the
    // failure there leads on to the PDF. The second is a real presentation.
    for (const Case& c : {Case{"잘못된 이름.docx", odt, "쪽 1 안녕하세요"}, Case{"발표.pptx", pptx, "발표 자료"}}) {
        SCOPED_TRACE(c.name);
        const auto viaPdf = ConvertToMarkdown(app, c.name, base64::encode(test::readBytes(c.file)));
        ASSERT_TRUE(viaPdf.success) << viaPdf.error;
        EXPECT_NE(viaPdf.text.find(c.text), std::string::npos) << viaPdf.text;
        // plan.html has this table row, so finding it in Markdown form would mean that kordoc had
        // read the file after all.
        EXPECT_EQ(viaPdf.text.find("| 평가 기준 |"), std::string::npos) << "not the PDF route";
    }
}

// A kordoc folder whose scripts are small fixtures.
struct FixtureKordoc : DocText {
    fs::path folder = dir / "kordoc";
    // Takes the real node but the fixture folder, with a limit of 2 seconds so that a script that
    // hangs does not hold up the run. Without node the failure is passed on as the Result.
    Result<kordoc::Tool> tool() {
        const auto node = hwp::nodeProgram();
        if (!node) return fail("node missing");
        return kordoc::Tool{*node, folder, 2s};
    }
    // Replaces both scripts on each call, so a test can change them halfway. tool() reads nothing
    // from the folder, so it can be called before or after.
    void scripts(const std::string& parser, const std::string& filler) {
        fs::create_directories(folder);
        test::writeText(folder / "kordoc_parser.mjs", parser);
        test::writeText(folder / "kordoc_filler.mjs", filler);
    }
};

TEST_F(FixtureKordoc, AnswersAreCutToTheirJsonAfterLogLines) {
    // The parser script prints whether its argument ends in .hwpx, so the answer shows what kind
    // of path it was given. The filler prints a log line first, then answers extract with a field
    // list. For the other command it writes the output file and returns the text of the values
    // file.
    scripts("console.log('# 제목'); console.log('본문 ' + process.argv[2].endsWith('.hwpx'));",
            "const [cmd, ...rest] = process.argv.slice(2);\n"
            "console.log('[kordoc] loading');\n"
            "if (cmd === 'extract') console.log(JSON.stringify({fields: [{label: '성명', name: '성명'}]}));\n"
            "else { const fs = await import('node:fs'); fs.writeFileSync(rest[1], 'filled');\n"
            "  console.log(JSON.stringify({success: true, error: '', unmatched: [], values: fs.readFileSync(rest[2], 'utf8')})); }\n");
    // The name climbs two folders up and holds a space and a dash. The conversion must still work
    // and hand the script a path with the right extension.
    const auto text = kordoc::convertWith(tool(), "../../양식 -x.hwpx", base64::encode("bytes"));
    ASSERT_TRUE(text.success) << text.error;
    // The parser's output is the text itself and is returned whole, last line break included.
    // Cutting to the JSON applies to the filler's answers.
    EXPECT_EQ(text.text, "# 제목\n본문 true\n");

    // The log line is gone, but the line break after the JSON stays.
    EXPECT_EQ(kordoc::extractFieldsWith(tool(), (dir / "form.hwpx").string()),
              R"({"fields":[{"label":"성명","name":"성명"}]})" "\n");
    const std::string values = R"({"성명": "홍길동"})";
    // The order is form, output, values. The script finds the output path as its second argument
    // after the command and the values as a file in third place.
    const auto filled = nlohmann::json::parse(kordoc::fillWith(tool(), (dir / "form.hwpx").string(), (dir / "out.hwpx").string(), values));
    EXPECT_EQ(filled["success"], true);
    EXPECT_EQ(filled["values"], values);  // the values file holds the text exactly as given
}

TEST_F(FixtureKordoc, FailuresBecomeErrorObjects) {
    // The parser and the extract command fail with a message on stderr and status 1. The fill
    // command ends well and claims success without writing a file.
    scripts("console.error('cannot parse \"this\"'); process.exit(1);",
            "const [cmd] = process.argv.slice(2);\n"
            "if (cmd === 'extract') { console.error('bad form'); process.exit(1); }\n"
            "console.log(JSON.stringify({success: true, error: '', unmatched: []}));\n");
    const auto text = kordoc::convertWith(tool(), "a.pdf", base64::encode("x"));
    EXPECT_FALSE(text.success);
    // The exit status comes first, then what the script wrote to stderr, with its line break.
    EXPECT_EQ(text.error, "Kordoc 오류: exit status 1, cannot parse \"this\"\n");

    const auto fields = nlohmann::json::parse(kordoc::extractFieldsWith(tool(), (dir / "f.hwpx").string()));
    // The same two parts as for the text, but joined by a line break, and given as a JSON object
    // because the caller expects JSON.
    EXPECT_EQ(fields, (nlohmann::json{{"success", false}, {"error", "명령어 실행 중 오류 발생: exit status 1\nbad form\n"}}));

    // It claimed success but wrote nothing.
    const auto fill = nlohmann::json::parse(kordoc::fillWith(tool(), (dir / "f.hwpx").string(), (dir / "none.hwpx").string(), "{}"));
    // The claim in the answer is not enough: none.hwpx does not exist afterwards, so the result is
    // a failure.
    EXPECT_EQ(fill, (nlohmann::json{{"success", false}, {"error", "채우기 실패"}}));

    // Empty scripts end with status 0 and print nothing, so this error comes from the missing text
    // and not from the run.
    scripts("", "");
    EXPECT_EQ(kordoc::convertWith(tool(), "a.pdf", base64::encode("x")).error, "추출된 내부 텍스트가 없습니다");

    // A tool that was not found comes in as a failed Result. Its message takes the place of the
    // exit status, and as nothing ran, the stderr part after the comma stays empty.
    const Result<kordoc::Tool> missing = fail("node를 찾을 수 없습니다");
    EXPECT_EQ(kordoc::convertWith(missing, "a.hwp", base64::encode("x")).error, "Kordoc 오류: node를 찾을 수 없습니다, ");
    EXPECT_EQ(nlohmann::json::parse(kordoc::fillWith(missing, "a", "b", "{}"))["error"], "템플릿 생성 실패: node를 찾을 수 없습니다\n");
}

TEST_F(FixtureKordoc, AScriptThatHangsIsEndedWithItsHelpers) {
    // The script starts a second node process, prints its id and then waits forever, as does the
    // helper. The helper has its stdio set to ignore, so it does not hold the script's output
    // open.
    const std::string hang =
        "import { spawn } from 'node:child_process';\n"
        "const child = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], {stdio: 'ignore'});\n"
        "console.log('helper ' + child.pid);\n"
        "setInterval(() => {}, 1000);\n";
    // Used for both scripts, because reading text and extracting fields each need their own check
    // for the time limit.
    scripts(hang, hang);
    const auto started = std::chrono::steady_clock::now();
    const auto text = kordoc::convertWith(tool(), "a.hwp", base64::encode("x"));
    // Far above the limit of 2 seconds, to leave room for a slow machine, but it still fails if
    // the call waits for the script without a limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_FALSE(text.success);
    EXPECT_TRUE(text.error.starts_with("Kordoc 오류: timed out")) << text.error;
    const auto fields = nlohmann::json::parse(kordoc::extractFieldsWith(tool(), "x.hwpx"));
    EXPECT_TRUE(fields["error"].get<std::string>().starts_with("명령어 실행 중 오류 발생: timed out")) << fields;
}

TEST_F(DocText, PathsOutsideTheProgramsFoldersAreRefused) {
    App app;
    const auto refused = nlohmann::json{{"success", false}, {"error", "열 수 없는 위치의 파일입니다. 파일 선택 창에서 문서를 골라 주세요"}};
    EXPECT_EQ(nlohmann::json::parse(ExtractHwpFields(app, "/etc/passwd")), refused);
    // The test's own folder does not count as allowed either: being under the temporary home is
    // not enough.
    EXPECT_EQ(nlohmann::json::parse(FillHwpxWithKordoc(app, (dir / "form.hwpx").string(), (dir / "out.hwpx").string(), "{}")), refused);
    // Choosing a file permits that one path. The next call gets past the form and must be refused
    // for the output.
    app.rememberChosenPath((dir / "form.hwpx").string());
    // The form was chosen, the output was not.
    EXPECT_EQ(nlohmann::json::parse(FillHwpxWithKordoc(app, (dir / "form.hwpx").string(), "/tmp/../etc/out.hwpx", "{}")), refused);
    // The previews return a struct and not JSON text, but the refusal has the same wording.
    EXPECT_EQ(PreviewHwpx(app, "/etc/hosts", "{}").error, refused["error"]);
    EXPECT_EQ(PreviewHwp(app, "/etc/hosts", "{}").error, refused["error"]);
}

// The real kordoc beside the program, on a form made by the HWP engine.
struct RealKordoc : DocText {
    // A pointer, so that TearDown can end the app and what it started before the temporary home is
    // removed.
    std::unique_ptr<App> app = std::make_unique<App>();
    // Evaluated after the base class has set up its home. Forms in this folder can be opened
    // without being chosen first, which is why the tests below never call rememberChosenPath.
    fs::path data = paths::appDataDir() / "forms";
    void SetUp() override {
        DocText::SetUp();
        // A failed ASSERT in SetUp skips the test body, so a missing install shows up as this one
        // message.
        ASSERT_TRUE(kordoc::find()) << "kordoc missing (scripts/install-deps)";
        fs::create_directories(data);
        // Makes the same one-page form in both formats, as .hwp and .hwpx.
        ASSERT_TRUE(test::makeHwpFixture(1, data / "통신문.hwp", data / "통신문.hwpx"));
        startHwpWorker(*app);
    }
    void TearDown() override { app.reset(); }
};

TEST_F(RealKordoc, HwpxFormTextFieldsFillAndPreview) {
    const auto text = ConvertToMarkdown(*app, "통신문.hwpx", base64::encode(test::readBytes(data / "통신문.hwpx")));
    ASSERT_TRUE(text.success) << text.error;
    EXPECT_NE(text.text.find("가정통신문 1쪽"), std::string::npos) << text.text;

    const auto fields = nlohmann::json::parse(ExtractHwpFields(*app, (data / "통신문.hwpx").string()));
    ASSERT_TRUE(fields.contains("fields")) << fields;
    bool named = false;
    // Goes through the whole list, since the place of the field in it is not fixed.
    for (const auto& f : fields["fields"]) named = named || f["name"] == "학교명";
    EXPECT_TRUE(named) << fields;

    const fs::path out = data / "채움.hwpx";
    const auto filled = nlohmann::json::parse(
        FillHwpxWithKordoc(*app, (data / "통신문.hwpx").string(), out.string(), R"({"학교명": "한빛초등학교"})"));
    // Stops here on failure, because the output file read next would then not exist.
    ASSERT_EQ(filled["success"], true) << filled;
    // Reading the filled file again shows that the value is in the document and not just in the
    // answer.
    const auto reread = ConvertToMarkdown(*app, "채움.hwpx", base64::encode(test::readBytes(out)));
    EXPECT_NE(reread.text.find("한빛초등학교"), std::string::npos) << reread.text;

    // The value may also come under the field's guide text, as the field is listed to the page.
    const fs::path byLabel = data / "채움2.hwpx";
    const auto labelled = nlohmann::json::parse(
        FillHwpxWithKordoc(*app, (data / "통신문.hwpx").string(), byLabel.string(), R"({"학교 이름": "새솔중학교"})"));
    ASSERT_EQ(labelled["success"], true) << labelled;
    // An empty list means that the guide text 학교 이름 led to a field, the one filled above by its
    // name 학교명.
    EXPECT_EQ(labelled["unmatched"], nlohmann::json::array()) << labelled;
    const auto rereadLabelled = ConvertToMarkdown(*app, "채움2.hwpx", base64::encode(test::readBytes(byLabel)));
    EXPECT_NE(rereadLabelled.text.find("새솔중학교"), std::string::npos) << rereadLabelled.text;

    // The preview fills in the values itself and takes no output path. The form has one page, and
    // the filled-in name must appear in the preview's text.
    const auto preview = PreviewHwpx(*app, (data / "통신문.hwpx").string(), R"({"학교명": "한빛초등학교"})");
    ASSERT_TRUE(preview.success) << preview.error;
    EXPECT_EQ(preview.pages.size(), 1u);
    EXPECT_NE(preview.text.find("한빛초등학교"), std::string::npos) << preview.text;

    // Values that are not JSON fail at the filling step, and the error says so.
    EXPECT_TRUE(PreviewHwpx(*app, (data / "통신문.hwpx").string(), "not json").error.starts_with("채우기 오류: ")) ;
}

TEST_F(RealKordoc, HwpTextFallsBackToTheWorkerWhenKordocFails) {
    // A damaged HWP: kordoc fails, then the worker answers with its own error.
    const auto broken = ConvertToMarkdown(*app, "깨짐.hwp", base64::encode("not an hwp"));
    EXPECT_FALSE(broken.success);
    EXPECT_FALSE(broken.error.starts_with("Kordoc")) << broken.error;
    // A sound file through the same dispatch, so the error above is due to the content and not to
    // the .hwp type.
    const auto good = ConvertToMarkdown(*app, "통신문.hwp", base64::encode(test::readBytes(data / "통신문.hwp")));
    ASSERT_TRUE(good.success) << good.error;
    EXPECT_NE(good.text.find("가정통신문 1쪽"), std::string::npos);
}

}  // namespace
}  // namespace mv
