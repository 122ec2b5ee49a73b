// Office documents to PDF through LibreOffice, and the dispatch that turns any picked document into a
// PDF and page pictures.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/startup/app.hpp"
#include "documents/hwp/hwp_fixture.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/office/office_convert.hpp"
#include "documents/office/office_fixture.hpp"
#include "documents/pdf/pdf_convert.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Members initialise in declaration order, so the temporary home exists before dir is computed
// from it and before the App is built. Source documents go to dir, apart from home.tmp(), so that
// leftovers counts only what the conversions leave.
struct OfficeDocs : ::testing::Test {
    test::TempHome home;
    fs::path dir = home.root() / "sources";
    std::unique_ptr<App> app = std::make_unique<App>();

    // The fatal assertion stops a test before its body when LibreOffice is not found. The
    // temporary folder is created here because leftovers would also report zero for a folder that
    // does not exist.
    void SetUp() override {
        fs::create_directories(dir);
        fs::create_directories(home.tmp());
        ASSERT_TRUE(officeProgramFolder()) << "LibreOffice missing (scripts/install-deps)";
    }
    // Runs before the fixture's members are destroyed, so the App shuts down while its home folder
    // is still on disk.
    void TearDown() override { app.reset(); }
    static std::string data(const fs::path& file) { return base64::encode(test::readBytes(file)); }
    // Folders the conversions left behind in the temporary folder.
    int leftovers() const {
        int n = 0;
        std::error_code ec;
        // Only folders directly inside the temporary folder count; plain files do not. With the
        // error code overload, a folder that cannot be opened gives an empty loop instead of an
        // exception.
        for (const auto& e : fs::directory_iterator(home.tmp(), ec)) n += e.is_directory() ? 1 : 0;
        return n;
    }
};

// Each converter receives the display name and the base64 bytes separately, so the names can be
// hostile paths while the bytes come from a well-formed fixture file.
TEST_F(OfficeDocs, WordWorkbookAndPresentationBecomePdfsNamedAfterTheInput) {
    const auto docx = test::makeDocx(dir, "word", 2);
    const auto xlsx = test::makeXlsx(dir, "book");
    const auto pptx = test::makePptx(dir, "slides");
    ASSERT_FALSE(docx.empty() || xlsx.empty() || pptx.empty());
    struct Case {
        const char* name;
        fs::path file;
        // The three converters share one signature, so a function pointer lets a single loop drive
        // them.
        OfficeConvertResult (*convert)(const std::string&, const std::string&);
        int pages;
    };
    const Case cases[] = {
        {"가정통신문.docx", docx, ConvertWordToPdf, 2},
        {"C:\\Users\\교사\\성적표.xlsx", xlsx, ConvertExcelToPdf, 1},
        {"../../발표 자료.pptx", pptx, ConvertPptToPdf, 1},
    };
    // Paired with cases by index, so both arrays must keep the same order. Only the last path
    // component survives, with either kind of separator, and its extension is replaced: "../../발표
    // 자료.pptx" gives "발표 자료.pdf", space included.
    const std::string expectedNames[] = {"가정통신문.pdf", "성적표.pdf", "발표 자료.pdf"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto result = cases[i].convert(cases[i].name, data(cases[i].file));
        ASSERT_TRUE(result.success) << result.error;
        EXPECT_EQ(result.file_name, expectedNames[i]);
        const auto pdf = base64::decode(result.data);
        ASSERT_TRUE(pdf);
        // The size counts the decoded PDF bytes, not the longer base64 text.
        EXPECT_EQ(result.size, static_cast<std::int64_t>(pdf->size()));
        EXPECT_EQ(test::pdfPageCount(*pdf), cases[i].pages);
    }
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(OfficeDocs, FailuresCarryTheirTexts) {
    // The exclamation mark and the space are outside the base64 alphabet, so this stops at
    // decoding, with a text of its own.
    EXPECT_EQ(ConvertWordToPdf("a.docx", "not base64!").error, "데이터 디코딩 실패");
    // A name that looks like an option or an address never reaches LibreOffice as one.
    const std::pair<const char*, std::string> cases[] = {
        {"--help.pptx", "this is not a presentation"},
        {"https:__example.com_x.pptx", "this is not a presentation"},
        {"망가진 발표.pptx", std::string("PK\x03\x04\x14\x00broken zip", 16)},
        {"old.ppt", "not a compound file"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // The bytes are encoded properly here, so decoding succeeds and the failure has to come
        // from the conversion itself.
        const auto broken = ConvertPptToPdf(name, base64::encode(bytes));
        EXPECT_FALSE(broken.success);
        // Only the opening is compared, because the detail that follows it differs with the cause.
        EXPECT_TRUE(broken.error.starts_with("변환 중 오류가 발생했습니다. (MS Office 확인 필요: ")) << broken.error;
    }
    // Failed conversions must clear their working folders just as successful ones do.
    EXPECT_EQ(leftovers(), 0);
}

// This route takes file paths instead of base64 and reports through a result that tests false on
// failure, so the PDF is checked by reading it back from disk.
TEST_F(OfficeDocs, DirectSpreadsheetRouteWritesTheOutputOrSaysWhy) {
    const auto xlsx = test::makeXlsx(dir, "direct");
    ASSERT_FALSE(xlsx.empty());
    const fs::path out = dir / "direct-out.pdf";
    ASSERT_TRUE(convertExcelToPdfDirect(xlsx, out));
    EXPECT_EQ(test::pdfPageCount(test::readBytes(out)), 1);

    test::writeText(dir / "junk.xlsx", "no workbook here");
    const auto failed = convertExcelToPdfDirect(dir / "junk.xlsx", dir / "junk.pdf");
    ASSERT_FALSE(failed);
    // Two openings are accepted: one says that no output PDF appeared, the other that the
    // conversion failed. Which one comes depends on how far the conversion got with the junk file.
    EXPECT_TRUE(failed.error().message.starts_with("출력 PDF가 생성되지 않았습니다 (PS출력: ") ||
                failed.error().message.starts_with("Excel PDF 변환 실패: "))
        << failed.error().message;
}

// Uses no fixture, so it also runs where LibreOffice is missing: the status is compared with
// whether a program folder was found, not with true.
TEST(CheckOfficeStatus, ReportsCalcAndImpressFromTheProgramFolder) {
    const auto status = CheckOfficeStatus();
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status.at("excel"), officeProgramFolder().has_value());
    EXPECT_EQ(status.at("powerpoint"), officeProgramFolder().has_value());

    test::TempHome home;
    const fs::path folder = home.root() / "program";
    fs::create_directories(folder);
    // An empty file is enough, since a component is recognised by its library being there and not
    // by its content.
    test::writeText(folder / "libsclo.so", "");
    const auto parts = office::componentsIn(folder);
    EXPECT_TRUE(parts.calc);
    EXPECT_FALSE(parts.impress);  // a computer without the presentation program
    EXPECT_FALSE(parts.writer);
}

// Sends one document of each route through the dispatch: Word through LibreOffice, a finished PDF,
// and HWP through its worker. The ".DOCX" name also shows that the extension is matched without
// regard to case.
TEST_F(OfficeDocs, DispatchGivesThePdfAndOnePictureAPage) {
    const auto docx = test::makeDocx(dir, "three", 3);
    const auto twelve = test::makeDocx(dir, "twelve", 12);
    ASSERT_FALSE(docx.empty() || twelve.empty());
    // The PDF input is made from the twelve-page Word file, so its page count is known in advance.
    const auto pdf12 = test::officeConvert(twelve, "pdf", ".pdf");
    ASSERT_FALSE(pdf12.empty());
    ASSERT_TRUE(test::makeHwpFixture(2, dir / "통신문.hwp"));
    // The HWP case below is the one that depends on this worker, so it is started before the loop.
    startHwpWorker(*app);

    struct Case {
        std::string name;
        fs::path file;
        int pages;
    };
    const Case cases[] = {{"세 쪽.DOCX", docx, 3}, {"열두 쪽.pdf", pdf12, 12}, {"통신문.hwp", dir / "통신문.hwp", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ConvertToPdfAndImages(*app, c.name, data(c.file));
        ASSERT_TRUE(result.success) << result.error;
        EXPECT_EQ(result.page_count, c.pages);
        ASSERT_EQ(result.pages.size(), static_cast<std::size_t>(c.pages));
        // A PNG begins with the byte 0x89 followed by the letters PNG, hence the three characters
        // from index 1.
        for (const auto& page : result.pages) EXPECT_EQ(base64::decode(page)->substr(1, 3), "PNG");
        EXPECT_EQ(test::pdfPageCount(*base64::decode(result.pdf_base64)), c.pages);
    }
    // Page order: the twelve pages come back first to last (page 1 and page 12 differ).
    const auto twelvePages = ConvertToPdfAndImages(*app, "x.pdf", data(pdf12));
    ASSERT_EQ(twelvePages.pages.size(), 12u);
    EXPECT_NE(twelvePages.pages.front(), twelvePages.pages.back());
    EXPECT_EQ(leftovers(), 0);
}

// Covers the two ways the dispatch fails: an extension it does not handle, named in the message,
// and a known extension whose content cannot be converted, which gives one common text for all
// formats.
TEST_F(OfficeDocs, DispatchRefusesOtherTypesAndReportsFailedConversions) {
    struct Case {
        std::string name;
        std::string error;
    };
    // The extension comes from the last path component only: "folder.v2/notes" has a dot in its
    // folder but none in its name, so the message ends with an empty extension, as for "README".
    const Case cases[] = {
        {"memo.txt", "지원하지 않는 파일 형식: .txt"},
        {"README", "지원하지 않는 파일 형식: "},
        {"folder.v2/notes", "지원하지 않는 파일 형식: "},
        {"broken.pptx", "페이지 이미지를 생성하지 못했습니다"},
        {"broken.docx", "페이지 이미지를 생성하지 못했습니다"},
        {"broken.xlsx", "페이지 이미지를 생성하지 못했습니다"},
        {"broken.pdf", "페이지 이미지를 생성하지 못했습니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ConvertToPdfAndImages(*app, c.name, base64::encode("not really a document"));
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.pages.empty());
    }
    // The extension is a supported one, so it is the undecodable data that gets reported here.
    EXPECT_EQ(ConvertToPdfAndImages(*app, "a.pdf", "%%%").error, "데이터 디코딩 실패");
    EXPECT_EQ(leftovers(), 0);
}

}  // namespace
}  // namespace mv
