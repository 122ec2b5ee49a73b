// Forms filled and Markdown exported through the HWP worker and the real engine; the export HTML.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "core/store/secure_db.hpp"
#include "documents/path_rules.hpp"
#include "documents/text/doc_text.hpp"
#include "documents/hwp/hwp_convert.hpp"
#include "documents/hwp/hwp_fill.hpp"
#include "documents/hwp/hwp_fixture.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/office/office_fixture.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"
#include "util/sqlite.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;

// Checks the export HTML by itself, then fills forms and exports Markdown through the worker and
// reads the written files back as text with the converter. The HwpForms fixture puts a one-page
// form in both formats under the application's data folder, because the writers refuse targets
// such as /etc, and starts a worker on its own App. The remaining tests look at the error texts
// and at targets that must stay untouched: the App's own database and links that point outside.
TEST(MarkdownToExportHtml, TablesStrikethroughBreaksAndNoRawHtml) {
    struct Case {
        const char* markdown;
        const char* expected;
    };
    const Case cases[] = {
        {"| 이름 | 점수 |\n|---|---|\n| 가 | 1 |",
         "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-collapse:collapse;width:100%;\">"},
        {"~~취소~~", "<del>취소</del>"},
        {"첫 줄\n둘째 줄", "첫 줄<br />\n둘째 줄"},
        {"<script>alert(1)</script>\n\n글", "<!-- raw HTML omitted -->"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        const auto html = markdownToExportHTML(c.markdown);
        // Only the decisive piece is searched for, so the surrounding HTML may change without
        // breaking the case.
        EXPECT_NE(html.find(c.expected), std::string::npos) << html;
        EXPECT_EQ(html.find("<script>"), std::string::npos);
    }
}

// home comes first so that the data folder is worked out after the temporary home is set up.
struct HwpForms : ::testing::Test {
    test::TempHome home;
    fs::path data = paths::appDataDir() / "forms";
    std::unique_ptr<App> app = std::make_unique<App>();

    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(home.tmp());
        ASSERT_TRUE(test::makeHwpFixture(1, data / "통신문.hwp", data / "통신문.hwpx")) << "HWP engine missing";
        startHwpWorker(*app);
    }
    void TearDown() override { app.reset(); }
    // Converts a written file back through the worker, which proves that it opens again and not
    // merely that it exists. The check inside is not fatal: after a failed conversion the caller
    // still searches whatever text came back.
    std::string textOf(const fs::path& file) {
        const auto text = ConvertHwpToText(*app, file.filename().string(), base64::encode(test::readBytes(file)));
        EXPECT_TRUE(text.success) << text.error;
        return text.text;
    }
};

TEST_F(HwpForms, MultiFillReplacesPlaceholdersAndNamedFieldsInTheFormsFormat) {
    for (const char* form : {"통신문.hwp", "통신문.hwpx"}) {
        SCOPED_TRACE(form);
        const fs::path out = data / (std::string("채움_") + form);
        // One list serves both kinds of target: the first key is a placeholder in the text, the
        // second a named field.
        const auto result = FillHwpTemplateMulti(*app, (data / form).string(), {{"이름", "김철수"}, {"학교명", "한빛초"}}, out.string());
        ASSERT_TRUE(result.success) << result.error;
        const auto text = textOf(out);
        EXPECT_NE(text.find("안녕하세요 김철수 학부모님"), std::string::npos) << text;
        EXPECT_NE(text.find("한빛초"), std::string::npos) << text;
        EXPECT_EQ(text.find("{{이름}}"), std::string::npos);
        // HWPX stays HWPX (a ZIP), HWP stays HWP (a compound file).
        const auto bytes = test::readBytes(out);
        // Compares two truth values: both must be true for the .hwpx form and both false for the
        // .hwp form, so a swap in either direction fails.
        EXPECT_EQ(bytes.substr(0, 2) == "PK", std::string(form).ends_with(".hwpx"));
    }
}

TEST_F(HwpForms, OneValueFillReplacesTheFirstPlaceholderOrAppends) {
    const fs::path out = data / "하나.hwp";
    // The value comes without a name and goes to the first placeholder found, here {{이름}}.
    auto result = FillHwpTemplate(*app, (data / "통신문.hwp").string(), "박영희", out.string());
    ASSERT_TRUE(result.success) << result.error;
    EXPECT_NE(textOf(out).find("안녕하세요 박영희 학부모님"), std::string::npos);

    // A form without any bracketed text gets the heading and the content at its end.
    ASSERT_TRUE(FillHwpTemplateMulti(*app, (data / "통신문.hwp").string(), {{"{{이름}}", "없음"}}, (data / "plain.hwp").string())
                    .success);
    // The fill above put 없음 in place of {{이름}}, so plain.hwp has no bracketed text left and the
    // value goes to the end. It has two lines, and both must arrive.
    result = FillHwpTemplate(*app, (data / "plain.hwp").string(), "첫째\n둘째", (data / "덧붙임.hwp").string());
    ASSERT_TRUE(result.success) << result.error;
    const auto text = textOf(data / "덧붙임.hwp");
    EXPECT_NE(text.find("[AI 자동 채우기 결과]"), std::string::npos) << text;
    EXPECT_NE(text.find("첫째"), std::string::npos);
    EXPECT_NE(text.find("둘째"), std::string::npos);
}

TEST_F(HwpForms, FailuresAndRefusedPaths) {
    const std::string refused = "열 수 없는 위치의 파일입니다. 파일 선택 창에서 문서를 골라 주세요";
    // The template is held to the same path rule as the output file checked next.
    EXPECT_EQ(FillHwpTemplateMulti(*app, "/etc/passwd", {}, (data / "x.hwp").string()).error, refused);
    EXPECT_EQ(FillHwpTemplateMulti(*app, (data / "통신문.hwp").string(), {}, "/etc/x.hwp").error, refused);
    // Even a path inside the temporary home is refused when it lies outside the allowed folders.
    EXPECT_EQ(FillHwpTemplate(*app, (data / "통신문.hwp").string(), "x", home.root().string() + "/x.hwp").error, refused);
    EXPECT_EQ(ExportTextToHwp(*app, "글", "/etc/x.hwp").error, refused);

    test::writeText(data / "깨짐.hwp", "not a document");
    // The file is in an allowed folder and has the right extension, so it passes the path rule and
    // fails only on opening.
    EXPECT_EQ(FillHwpTemplateMulti(*app, (data / "깨짐.hwp").string(), {{"a", "b"}}, (data / "y.hwp").string()).error,
              "서식 파일을 열 수 없습니다");
    // A save that wrote nothing is not a fill.
    const auto noFolder = FillHwpTemplateMulti(*app, (data / "통신문.hwp").string(), {}, (data / "없는 폴더" / "z.hwp").string());
    EXPECT_FALSE(noFolder.success);
    // The path is allowed but its parent folder does not exist, so the error is that of the save
    // and not the refusal.
    EXPECT_EQ(noFolder.error, "저장 실패");

    // A path made only of spaces, tabs or line breaks counts as empty and gets its own message.
    for (const char* blank : {"", "   ", "\t\n"}) EXPECT_EQ(ExportTextToHwp(*app, "글", blank).error, "저장 경로가 비어 있습니다");
}

TEST_F(HwpForms, MarkdownExportWritesAnHwpWithTheSameText) {
    const std::string markdown = "# 상담 결과\n\n첫 문단입니다.\n\n둘째 문단\n\n| 이름 | 점수 |\n|---|---|\n| 가 | 90 |\n\n- 하나\n- 둘\n\n끝 문단";
    const fs::path out = data / "답변.hwp";
    const auto result = ExportTextToHwp(*app, markdown, out.string());
    ASSERT_TRUE(result.success) << result.error;
    EXPECT_EQ(result.path, out.string());
    const auto text = textOf(out);
    // 둘 is not in the list: it would also be found in 둘째 문단 and prove nothing.
    for (const char* piece : {"상담 결과", "첫 문단입니다.", "둘째 문단", "이름", "점수", "90", "하나", "끝 문단"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " in " << text;
    // Paragraph, table and closing paragraph must keep their order. find gives the largest value
    // for a missing piece, so these comparisons rely on the presence checks above.
    EXPECT_LT(text.find("둘째 문단"), text.find("이름"));
    EXPECT_LT(text.find("90"), text.find("끝 문단"));
}

TEST_F(HwpForms, PreviewOfAnHwpFormFillsACopy) {
    const auto preview = PreviewHwp(*app, (data / "통신문.hwp").string(), R"({"이름": "이수민"})");
    ASSERT_TRUE(preview.success) << preview.error;
    EXPECT_EQ(preview.pages.size(), 1u);
    EXPECT_NE(preview.text.find("이수민"), std::string::npos) << preview.text;
    // Valid JSON is not enough: the values must be strings, and the next case shows that the whole
    // must be an object.
    EXPECT_EQ(PreviewHwp(*app, (data / "통신문.hwp").string(), R"({"이름": 3})").error, "변수 파싱 실패");
    EXPECT_EQ(PreviewHwp(*app, (data / "통신문.hwp").string(), "[]").error, "변수 파싱 실패");
}

TEST_F(HwpForms, NoWriterGoesThroughADanglingLinkOrOntoTheStore) {
    ASSERT_TRUE(initSecureDB(*app));
    // A known row to look for once the export has been refused.
    ASSERT_TRUE(app->store()->exec("CREATE TABLE probe (x TEXT); INSERT INTO probe VALUES ('남음');"));
    const auto exported = ExportTextToHwp(*app, "# 덮어쓰기", secureDBPath().string());
    EXPECT_FALSE(exported.success);
    EXPECT_EQ(exported.error, documents::kPathRefused);
    // A SQLite file begins with these 15 characters, so the export did not overwrite the start of
    // the file.
    EXPECT_EQ(test::readBytes(secureDBPath()).substr(0, 15), "SQLite format 3");
    const auto kept = app->store()->scalar<std::string>("SELECT x FROM probe");
    // Two layers: the query succeeded, and it gave a value.
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, "남음");

    // A link in the data folder (or its templates) whose target does not exist yet redirects no writer.
    const fs::path outside = home.root() / "outside.hwp";
    fs::create_directories(paths::appDataDir() / "templates");
    for (const fs::path& link : {data / "link.hwp", paths::appDataDir() / "templates" / "link.hwpx"}) {
        SCOPED_TRACE(link.string());
        // The target does not exist, so a check that follows the link would see a free path, and a
        // plain write would create the file outside.
        fs::create_symlink(outside, link);
        const std::string form = (data / "통신문.hwp").string();
        EXPECT_EQ(ExportTextToHwp(*app, "글", link.string()).error, documents::kPathRefused);
        EXPECT_EQ(FillHwpTemplate(*app, form, "x", link.string()).error, documents::kPathRefused);
        EXPECT_EQ(FillHwpTemplateMulti(*app, form, {{"이름", "x"}}, link.string()).error, documents::kPathRefused);
        // This one returns a string instead of a result object, so the refusal is searched for
        // inside it.
        EXPECT_NE(FillHwpxWithKordoc(*app, (data / "통신문.hwpx").string(), link.string(), "{}").find(documents::kPathRefused),
                  std::string::npos);
        // exists follows the link and is_symlink does not: together they show that nothing was
        // created at the target and that the link was not replaced by a file.
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

}  // namespace
}  // namespace mv
