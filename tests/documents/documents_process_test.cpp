// The document operations through the headless program, as the page calls them.
#include <gtest/gtest.h>

#include <filesystem>

#include "documents/hwp/hwp_fixture.hpp"
#include "documents/office/office_fixture.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Runs one headless program through converting, filling and exporting documents. Uploaded files
// travel as base64 inside the arguments, while filling and exporting use paths in the forms
// folder, so the fixtures must be on disk before those calls. Files the program writes are read
// back through its own text conversion.
TEST(DocumentsThroughTheProgram, ConvertFillExportAndRefuse) {
    test::TempHome home;
    const fs::path forms = home.config() / "Marovinta" / "forms";
    const fs::path sources = home.root() / "sources";
    fs::create_directories(forms);
    fs::create_directories(sources);
    fs::create_directories(home.tmp());
    ASSERT_TRUE(test::makeHwpFixture(1, forms / "통신문.hwp", forms / "통신문.hwpx"));
    const auto docx = test::makeDocx(sources, "three", 3);
    ASSERT_FALSE(docx.empty());

    auto env = home.environment();
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program);

    const auto pages = test::okResult(
        test::callOp(*program, "ConvertToPdfAndImages", {"세 쪽 문서.docx", base64::encode(test::readBytes(docx))}));
    EXPECT_EQ(pages["success"], true) << pages;
    EXPECT_EQ(pages["page_count"], 3);
    ASSERT_EQ(pages["pages"].size(), 3u);
    // Counts the pages in the returned PDF itself, so the reported page_count is not the only
    // evidence.
    EXPECT_EQ(test::pdfPageCount(*base64::decode(pages["pdf_base64"].get<std::string>())), 3);

    const auto memo = test::okResult(test::callOp(*program, "ConvertToPdfAndImages", {"memo.txt", base64::encode("메모")}));
    // An unsupported type is still a successful call: the refusal is in the payload, which keeps
    // its usual keys with empty values and names the extension.
    EXPECT_EQ(memo, (nlohmann::json{{"success", false}, {"pdf_base64", ""}, {"pages", nlohmann::json::array()},
                                    {"page_count", 0}, {"error", "지원하지 않는 파일 형식: .txt"}}));

    const auto text = test::okResult(
        test::callOp(*program, "ConvertToMarkdown", {"통신문.hwpx", base64::encode(test::readBytes(forms / "통신문.hwpx"))}));
    EXPECT_EQ(text["success"], true) << text;
    EXPECT_NE(text["text"].get<std::string>().find("가정통신문 1쪽"), std::string::npos) << text;

    const fs::path filled = forms / "채움.hwp";
    const auto fill = test::okResult(test::callOp(
        *program, "FillHwpTemplateMulti",
        {(forms / "통신문.hwp").string(), {{"이름", "김철수"}, {"학교명", "한빛초등학교"}}, filled.string()}));
    EXPECT_EQ(fill, (nlohmann::json{{"success", true}}));
    // The template is filled into a separate file, and converting that file to text shows whether
    // both values arrived.
    const auto filledText = test::okResult(
        test::callOp(*program, "ConvertHwpToText", {"채움.hwp", base64::encode(test::readBytes(filled))}));
    EXPECT_NE(filledText["text"].get<std::string>().find("김철수"), std::string::npos) << filledText;
    EXPECT_NE(filledText["text"].get<std::string>().find("한빛초등학교"), std::string::npos) << filledText;

    const fs::path exported = forms / "답변.hwp";
    const auto exportAnswer = test::okResult(test::callOp(
        *program, "ExportTextToHwp", {"## 답변\n\n현장체험학습은 **5월**에 갑니다.\n\n| 반 | 인원 |\n|---|---|\n| 1반 | 25 |", exported.string()}));
    EXPECT_EQ(exportAnswer, (nlohmann::json{{"success", true}, {"path", exported.string()}}));
    const auto exportedText = test::okResult(
        test::callOp(*program, "ConvertHwpToText", {"답변.hwp", base64::encode(test::readBytes(exported))}));
    // The Markdown marks must be gone: "**5월**" in the source is looked for as plain "5월" within
    // its sentence, and the table cells are looked for one by one.
    for (const char* piece : {"답변", "현장체험학습은 5월에 갑니다.", "1반", "25"})
        EXPECT_NE(exportedText["text"].get<std::string>().find(piece), std::string::npos) << piece << exportedText;

    // The path is neither in the forms folder nor an HWP document. This operation returns its
    // answer as a string holding JSON, so it has to be parsed again before success can be read.
    const auto refused = test::okResult(test::callOp(*program, "ExtractHwpFields", {"/etc/passwd"}));
    EXPECT_EQ(nlohmann::json::parse(refused.get<std::string>())["success"], false);
}

}  // namespace
}  // namespace mv
