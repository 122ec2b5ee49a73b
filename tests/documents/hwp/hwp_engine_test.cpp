// The real HWP engine behind the automation object: conversions of documents it made itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/startup/app.hpp"
#include "documents/hwp/hancom_probe.hpp"
#include "documents/hwp/hwp_convert.hpp"
#include "documents/hwp/hwp_engine_object.hpp"
#include "documents/hwp/hwp_fixture.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/page_render.hpp"
#include "documents/text/text_decode.hpp"
#include "support/scoped_env_var.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using platform::Variant;

// Sends documents through the worker to an actual engine process and checks the bytes that come
// back. The fixture makes a two-page document in both formats inside a temporary home and starts
// the worker on a fresh App; the tests pass documents in as base64 and decode the results. Engines
// are counted as children of the test process, which shows whether jobs share one and whether it
// ends with the App. One test skips the worker and calls the engine object directly, and the last
// two probe for installed programs while environment variables are changed around the calls.
struct RealEngine : ::testing::Test {
    test::TempHome home;
    // Built from home, so home has to stay declared above it: members are initialised in
    // declaration order.
    fs::path dir = home.tmp() / "docs";
    std::unique_ptr<App> app = std::make_unique<App>();

    void SetUp() override {
        fs::create_directories(dir);
        // A fatal failure in SetUp keeps the test body from running, so a machine without the
        // engine shows this message instead of a row of conversion errors.
        ASSERT_TRUE(test::makeHwpFixture(2, dir / "가정통신문.hwp", dir / "가정통신문.hwpx")) << "HWP engine missing";
        startHwpWorker(*app);
    }
    // Tests may end the App earlier themselves; resetting an empty pointer does nothing.
    void TearDown() override { app.reset(); }
    std::string data(const std::string& name) { return base64::encode(test::readBytes(dir / name)); }
};

TEST_F(RealEngine, TextPdfAndPagesOfATwoPageDocument) {
    for (const char* name : {"가정통신문.hwp", "가정통신문.hwpx"}) {
        SCOPED_TRACE(name);
        const auto text = ConvertHwpToText(*app, name, data(name));
        ASSERT_TRUE(text.success) << text.error;
        // The placeholder comes through as it stands: a plain conversion fills nothing in.
        EXPECT_NE(text.text.find("가정통신문 1쪽: 안녕하세요 {{이름}} 학부모님"), std::string::npos) << text.text;
        EXPECT_NE(text.text.find("가정통신문 2쪽"), std::string::npos);

        const auto pdf = ConvertHwp(*app, name, data(name), "pdf");
        ASSERT_TRUE(pdf.success) << pdf.error;
        // The new extension is added to the whole name, so the HWP and the HWPX document give
        // different output names.
        EXPECT_EQ(pdf.file_name, std::string(name) + ".pdf");
        const auto pdfBytes = base64::decode(pdf.data);
        ASSERT_TRUE(pdfBytes);
        // The size counts the decoded bytes, not the base64 text, which is about a third longer.
        EXPECT_EQ(pdf.size, static_cast<std::int64_t>(pdfBytes->size()));
        EXPECT_EQ(test::pdfPageCount(*pdfBytes), 2);

        const auto pages = ConvertHwpToPages(*app, name, data(name));
        ASSERT_TRUE(pages.success) << pages.error;
        ASSERT_EQ(pages.page_count, 2);
        // A PNG begins with a non-letter byte followed by the letters PNG, hence three characters
        // from offset 1.
        for (const auto& page : pages.pages) EXPECT_EQ(base64::decode(page)->substr(1, 3), "PNG");
    }
    // The six jobs shared one engine, kept for the next job; none outlives the worker.
    EXPECT_EQ(test::enginesOf(::getpid()).size(), 1u);
    app.reset();
    EXPECT_TRUE(test::enginesOf(::getpid()).empty());
}

TEST_F(RealEngine, JobsInARowShareOneEngineThatEndsWhenIdle) {
    // Replaces the App from SetUp, so that the short idle time is set before the worker that uses
    // it starts.
    app = std::make_unique<App>();
    app->hwpAutomation.keepIdle = std::chrono::milliseconds(1500);
    startHwpWorker(*app);
    std::vector<pid_t> seen;
    for (int i = 0; i < 2; ++i) {
        const auto pdf = ConvertHwp(*app, "가정통신문.hwp", data("가정통신문.hwp"), "pdf");
        ASSERT_TRUE(pdf.success) << pdf.error;
        const auto engines = test::enginesOf(::getpid());
        // Fatal, because the next line reads the first element.
        ASSERT_EQ(engines.size(), 1u);
        seen.push_back(engines[0]);
    }
    EXPECT_EQ(seen[0], seen[1]) << "the second job started an engine of its own";
    bool ended = false;
    // Waits up to 100 times 100 ms, about 10 s, for an engine that should end after 1.5 s without
    // a job.
    for (int i = 0; i < 100 && !ended; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        ended = test::enginesOf(::getpid()).empty();
    EXPECT_TRUE(ended) << "the idle engine was kept";
}

TEST_F(RealEngine, OneImageIsThePagesJoinedTopToBottom) {
    const auto image = ConvertHwp(*app, "가정통신문.hwp", data("가정통신문.hwp"), "image");
    ASSERT_TRUE(image.success) << image.error;
    EXPECT_EQ(image.file_name, "가정통신문.hwp.png");
    const fs::path out = dir / "joined.png";
    // The temporary stream is closed at the end of this statement, so the whole file is on disk
    // before it is read back.
    std::ofstream(out, std::ios::binary) << *base64::decode(image.data);
    const auto joined = pages::readImage(out);
    ASSERT_TRUE(joined);
    // An A4 page is about 1.41 times as high as wide. Two joined pages give about 2.83 and pass; a
    // single page would give 1.41 and fail.
    EXPECT_GT(joined->height, 2 * joined->width);  // two A4 pages one above the other
}

TEST_F(RealEngine, ADamagedDocumentFailsWithTheOpenTextAndTheNextJobWorks) {
    // Valid base64 of something that is no document, so the failure comes from opening it and not
    // from decoding.
    const std::string junk = base64::encode("this is not an HWP document at all");
    EXPECT_EQ(ConvertHwpToText(*app, "망가진.hwp", junk).error, "HWP 파일 열기 실패");
    EXPECT_EQ(ConvertHwp(*app, "망가진.hwpx", junk, "pdf").error, "HWP 파일 열기 실패");
    // A failed job ends its engine.
    EXPECT_TRUE(test::enginesOf(::getpid()).empty());
    // This input is not base64 at all and gets the decoding error instead of the open error.
    EXPECT_EQ(ConvertHwpToText(*app, "x.hwp", "%%%").error, "데이터 디코딩 실패");
    EXPECT_TRUE(ConvertHwpToText(*app, "가정통신문.hwp", data("가정통신문.hwp")).success);
    EXPECT_EQ(test::enginesOf(::getpid()).size(), 1u);
    app.reset();
    EXPECT_TRUE(test::enginesOf(::getpid()).empty());
}

TEST_F(RealEngine, ALongFileNameConvertsAndAFailedStartGivesItsReason) {
    std::string korean;
    // Each syllable takes three bytes in UTF-8, so the name has 900 bytes, far above the 255 that
    // common Linux file systems allow for one name.
    for (int i = 0; i < 300; ++i) korean += "가";
    // The second name has its extension in capitals; the third is a Windows path with no
    // extension.
    for (const std::string& name : {korean + ".hwp", std::string(300, 'a') + ".HWP", "C:\\문서\\" + korean}) {
        // The byte length tells the cases apart: 904, 304 and 910.
        SCOPED_TRACE(name.size());
        const auto pdf = ConvertHwp(*app, name, data("가정통신문.hwp"), "pdf");
        ASSERT_TRUE(pdf.success) << pdf.error;
        // The caller gets the full name back, folder part included, however long it is.
        EXPECT_EQ(pdf.file_name, name + ".pdf");
        EXPECT_TRUE(ConvertHwpToText(*app, name, data("가정통신문.hwp")).success);
    }
    // The folder does not exist, so the job cannot make its temporary folder, and the system's
    // reason is appended to the error.
    const test::ScopedEnvVar missing("TMPDIR", (home.tmp() / "없는 폴더").string());
    EXPECT_EQ(ConvertHwp(*app, "a.hwp", data("가정통신문.hwp"), "pdf").error,
              "임시 폴더 생성 실패: No such file or directory");
}

// The catalogue's calls on the engine object, as the form-filling jobs make them.
TEST_F(RealEngine, TheCatalogueRoundTripsHwpxToHwpToHwpxAndEdits) {
    auto created = hwp::createEngineObject("HWPFrame.HwpObject");
    ASSERT_TRUE(created) << created.error().message;
    auto hwp = *created;
    // Opens the document, saves it as UTF-16 text with its byte order mark and decodes that. The
    // document stays open in the object afterwards, and the saves and edits below work on
    // whichever one was opened last.
    auto textOf = [&](const fs::path& doc, const char* format) {
        EXPECT_TRUE(isVariantTrue(hwp->call("Open", {doc.string(), format, "forceopen:true"})));
        const fs::path out = dir / "t.txt";
        EXPECT_TRUE(isVariantTrue(hwp->call("SaveAs", {out.string(), "UNICODE", ""})));
        const std::string bytes = test::readBytes(out);
        EXPECT_TRUE(bytes.starts_with("\xFF\xFE"));
        return documents::decodeTextOutput(bytes);
    };
    const std::string original = textOf(dir / "가정통신문.hwpx", "HWPX");
    ASSERT_NE(original.find("가정통신문 2쪽"), std::string::npos);

    // Saves the HWPX document that textOf left open. The next textOf opens this HWP file, so the
    // save after it converts back from HWP.
    EXPECT_TRUE(isVariantTrue(hwp->call("SaveAs", {(dir / "r.hwp").string(), "HWP", ""})));
    EXPECT_EQ(textOf(dir / "r.hwp", "HWP"), original);
    EXPECT_TRUE(isVariantTrue(hwp->call("SaveAs", {(dir / "r.hwpx").string(), "HWPX", ""})));
    EXPECT_EQ(textOf(dir / "r.hwpx", "HWPX"), original);
    EXPECT_EQ(hwp->get("PageCount")->integer(), 2);

    // A named field, a replacement through the action and text at the end.
    (void)hwp->call("PutFieldText", {"학교명", "한빛초"});
    auto action = comGetProp(hwp.get(), "HAction");
    auto sets = comGetProp(hwp.get(), "HParameterSet");
    auto find = comGetProp(sets.get(), "HFindReplace");
    auto findSet = comGetProp(find.get(), "HSet");
    ASSERT_TRUE(action && findSet);
    (void)action->call("GetDefault", {"AllReplace", findSet});
    (void)findSet->call("SetItem", {"FindString", "{{이름}}"});
    (void)findSet->call("SetItem", {"ReplaceString", "홍길동"});
    // The replacement runs on r.hwpx, the document opened last.
    EXPECT_TRUE(isVariantTrue(action->call("Execute", {"AllReplace", findSet})));
    // The caret has to move before the insert, or the text would not land at the end.
    EXPECT_TRUE(isVariantTrue(hwp->call("MovePos", {std::int32_t{3}, std::int32_t{0}, std::int32_t{0}})));
    auto insert = comGetProp(comGetProp(sets.get(), "HInsertText").get(), "HSet");
    (void)action->call("GetDefault", {"InsertText", insert});
    (void)insert->call("SetItem", {"Text", "\r\n[덧붙임]"});
    EXPECT_TRUE(isVariantTrue(action->call("Execute", {"InsertText", insert})));
    const auto saved = dir / "edited.hwp";
    auto fileSet = comGetProp(sets.get(), "HFileOpenSave");
    auto fileHSet = comGetProp(fileSet.get(), "HSet");
    (void)action->call("GetDefault", {"FileSaveAs_S", fileHSet});
    (void)fileSet->put("filename", saved.string());
    (void)fileSet->put("Format", "HWP");
    // The name and format were put on the parameter object while Execute receives its HSet, so the
    // save depends on both sharing the same values.
    EXPECT_TRUE(isVariantTrue(action->call("Execute", {"FileSaveAs_S", fileHSet})));
    const std::string edited = textOf(saved, "HWP");
    EXPECT_NE(edited.find("안녕하세요 홍길동 학부모님"), std::string::npos) << edited;
    EXPECT_NE(edited.find("한빛초"), std::string::npos);
    // Nothing may follow the inserted text, not even a closing line break.
    EXPECT_TRUE(edited.ends_with("\r\n[덧붙임]")) << edited;

    // "Quit" ends the engine; the object then answers with errors, not hangs.
    (void)hwp->call("Quit");
    EXPECT_FALSE(hwp->get("Version"));
    EXPECT_FALSE(isVariantTrue(hwp->call("Open", {(dir / "r.hwp").string(), "HWP", ""})));
}

TEST(CheckHancom, ReportsTheEngineAfterTheWindowsFolders) {
    test::TempHome home;
    const auto engine = CheckHancom();
    EXPECT_TRUE(engine.installed);
    EXPECT_EQ(engine.version, "0.8.6");
    EXPECT_TRUE(engine.path.ends_with("/hwp-engine")) << engine.path;

    // Only the 2022 suite under the 32-bit program folder: that folder wins.
    const auto x86 = home.root() / "Program Files (x86)";
    fs::create_directories(x86 / "HNC" / "Hwp 2022");
    ::setenv("ProgramFiles(x86)", x86.c_str(), 1);
    // Called while the variable is set and checked after it is cleared, so the setting does not
    // reach later tests.
    const auto found = CheckHancom();
    ::unsetenv("ProgramFiles(x86)");
    EXPECT_TRUE(found.installed);
    // The folder is empty, so the version can only come from its name, "Hwp 2022".
    EXPECT_EQ(found.version, "2022");
    EXPECT_EQ(found.path, (x86 / "HNC/Hwp 2022").string());
}

TEST(CheckExcel, ReportsLibreOfficeCalcBesideSofficeOnThePath) {
    test::TempHome home;
    const fs::path program = home.root() / "libreoffice" / "program";
    fs::create_directories(program);
    const fs::path soffice = program / "soffice";
    std::ofstream(soffice) << "#!/bin/sh\n";
    fs::permissions(soffice, fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // Copied into a string, because changing PATH may invalidate the pointer getenv returned.
    const std::string saved = oldPath != nullptr ? oldPath : "";
    ::setenv("PATH", program.c_str(), 1);
    // An executable soffice alone is not enough: without the Calc library the probe reports
    // nothing installed.
    const auto withoutCalc = CheckExcel();
    // An empty file will do, so its presence decides and not its content.
    std::ofstream(program / "libsclo.so") << "";
    std::ofstream(program / "versionrc") << "[Version]\nProductVersion=7.4\n";
    const auto withCalc = CheckExcel();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_FALSE(withoutCalc.installed);
    // All three keys stay in the JSON when nothing is found, with empty strings for version and
    // path.
    EXPECT_EQ(nlohmann::json(withoutCalc), (nlohmann::json{{"installed", false}, {"version", ""}, {"path", ""}}));
    EXPECT_TRUE(withCalc.installed);
    EXPECT_EQ(withCalc.version, "7.4");
    // The path is the program folder, not the soffice file in it.
    EXPECT_EQ(withCalc.path, program.string());
}

}  // namespace
}  // namespace mv
