// An uploaded form made into a template and filled again, through the real HWP engine and kordoc.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/store/store_fixture.hpp"
#include "documents/text/doc_text.hpp"
#include "documents/hwp/hwp_convert.hpp"
#include "documents/hwp/hwp_fixture.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/templates/template_extract.hpp"
#include "documents/templates/template_fill.hpp"
#include "documents/templates/templates.hpp"
#include "support/xlsx_fixture.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Starts each test with the same two-page form in both formats, HWP and HWPX, and a running HWP
// worker. Tests upload these bytes, and read filled documents back through textOf.
class TemplateForms : public test::StoreTest {
protected:
    // The base class goes first because app and home come from it. The forms are made before the
    // worker starts, and a missing kordoc or HWP engine ends the test here.
    void SetUp() override {
        StoreTest::SetUp();
        app.setAppMode("personal");
        ASSERT_TRUE(kordoc::find()) << "kordoc missing (scripts/install-deps)";
        forms = home.root() / "forms";
        fs::create_directories(forms);
        ASSERT_TRUE(test::makeHwpFixture(2, forms / "통신문.hwp", forms / "통신문.hwpx")) << "HWP engine missing";
        startHwpWorker(app);
    }

    std::string upload(const std::string& name) { return base64::encode(test::readBytes(forms / name)); }

    // The filled files are not plain text, so they are converted back to text before a value is
    // looked for. A failed conversion is recorded and the test goes on.
    std::string textOf(const std::string& name, const std::string& bytes) {
        const auto text = ConvertHwpToText(app, name, base64::encode(bytes));
        EXPECT_TRUE(text.success) << text.error;
        return text.text;
    }

    std::vector<std::string> labelsOf(const ExtractTemplateSchemaResult& r) {
        std::vector<std::string> labels;
        for (const auto& f : r.fields) labels.push_back(f.label);
        return labels;
    }

    fs::path forms;
};

// Follows one upload through everything extraction returns: the kept copy, the fields, the blocks
// and the page pictures, then repeats it to see when the kept copy is shared.
TEST_F(TemplateForms, AnHwpxUploadIsKeptWithItsBlanksBodyAndPages) {
    const auto r = ExtractTemplateSchema(app, "C:\\내 문서\\통신문.hwpx", upload("통신문.hwpx"));
    ASSERT_TRUE(r.success) << r.error;
    // The Windows path in the upload name is cut to its last component, which ends the kept name
    // after a prefix and an underscore.
    const fs::path kept = r.source_path;
    EXPECT_EQ(kept.parent_path(), home.config() / "Marovinta" / "templates");
    EXPECT_TRUE(kept.filename().string().ends_with("_통신문.hwpx")) << kept;
    EXPECT_EQ(test::readBytes(kept), test::readBytes(forms / "통신문.hwpx"));

    // The form's named field first, then the placeholder of its text; each with its guessed type.
    const auto labels = labelsOf(r);
    ASSERT_EQ(labels.size(), 2u) << Json(r).dump();
    EXPECT_EQ(labels[1], "이름");
    // The order must run from 0 without gaps in the sequence returned, and each type must agree
    // with what the guessing function says for that label.
    for (std::size_t i = 0; i < r.fields.size(); ++i) {
        EXPECT_EQ(r.fields[i].order, static_cast<std::int64_t>(i));
        EXPECT_EQ(r.fields[i].type, templates::guessFieldType(r.fields[i].label));
    }
    bool placed = false;
    // Once a matching block is found, placed stays true for the rest of the loop.
    for (const auto& b : r.blocks) placed = placed || (b.kind == "field" && b.label == "이름");
    EXPECT_TRUE(placed) << Json(r).dump();
    ASSERT_TRUE(r.pages);
    EXPECT_EQ(r.pages->size(), 2u);

    // The same upload again shares the file; another form under the same name does not.
    const auto again = ExtractTemplateSchema(app, "통신문.hwpx", upload("통신문.hwpx"));
    EXPECT_EQ(again.source_path, r.source_path);
    // Sends HWP bytes under the HWPX name. The upload still succeeds and yields the HWP result, so
    // the content decides how the form is read, and its different bytes lead to a different kept
    // file.
    const auto other = ExtractTemplateSchema(app, "통신문.hwpx", upload("통신문.hwp"));
    ASSERT_TRUE(other.success) << other.error;
    EXPECT_NE(other.source_path, r.source_path);
    EXPECT_EQ(labelsOf(other), (std::vector<std::string>{"이름"})) << "an HWP form gives its placeholders only";
}

TEST_F(TemplateForms, BadDataADocumentThatDoesNotOpenOrAFolderFailsTheUpload) {
    EXPECT_EQ(ExtractTemplateSchema(app, "a.hwpx", "%%").error, "데이터 디코딩 실패");

    // Nothing the word processor cannot open becomes a template or is kept.
    const std::string hwp = test::readBytes(forms / "통신문.hwp");
    const std::string hwpx = test::readBytes(forms / "통신문.hwpx");
    // An empty name is reported as template.hwpx. The cut files keep the start of a real document
    // but lose half of it, so each format gives its own text for damage. The last archive has a
    // section of 64 MiB plus one byte and is refused for its size.
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } junk[] = {
        {"", "not a document", "template.hwpx을(를) 열 수 없습니다: 한글 문서(HWP, HWPX) 형식이 아닙니다"},
        {"잘린.hwp", hwp.substr(0, hwp.size() / 2), "잘린.hwp을(를) 열 수 없습니다: 문서가 손상되었거나 한글 문서가 아닙니다"},
        {"잘린.hwpx", hwpx.substr(0, hwpx.size() / 2), "잘린.hwpx을(를) 열 수 없습니다: 압축 파일 형식이 아니거나 손상된 파일입니다."},
        {"폭탄.hwpx", test::makeZip({{"mimetype", "application/hwp+zip"}, {"Contents/section0.xml", std::string((64u << 20) + 1, '<')}}),
         "폭탄.hwpx을(를) 열 수 없습니다: 압축 파일의 내용이 너무 큽니다."},
    };
    for (const auto& c : junk) {
        const auto refused = ExtractTemplateSchema(app, c.name, base64::encode(c.bytes));
        EXPECT_FALSE(refused.success) << c.reason;
        EXPECT_EQ(refused.error, c.reason);
        EXPECT_TRUE(refused.source_path.empty());
    }
    // With the error code overload, a templates folder that does not exist passes as nothing kept,
    // while each entry found adds a failure.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(home.config() / "Marovinta" / "templates", ec))
        ADD_FAILURE() << "kept: " << entry.path();

    // The data folder cannot hold the templates folder.
    fs::remove_all(home.config() / "Marovinta" / "templates");
    // A plain file with the folder's name makes creating the folder fail. The uploaded "x" is no
    // document either, yet the folder problem is the one reported.
    std::ofstream(home.config() / "Marovinta" / "templates") << "a file in the way";
    EXPECT_TRUE(ExtractTemplateSchema(app, "a.hwpx", base64::encode("x")).error.starts_with("임시 폴더 생성 실패: "));
}

// Runs the whole path for both formats: extract, save with the kept source, fill into a file, fill
// to base64, and read the source back.
TEST_F(TemplateForms, ASavedTemplateFillsItsSourceIntoAChosenFileAndForTheEditor) {
    for (const char* form : {"통신문.hwpx", "통신문.hwp"}) {
        SCOPED_TRACE(form);
        const auto r = ExtractTemplateSchema(app, form, upload(form));
        ASSERT_TRUE(r.success) << r.error;
        // The extracted fields and blocks are stored as JSON text, and the source path ties the
        // template to the kept form that is filled later.
        auto saved = SaveLocalTemplate(app, "", "가정통신문", form, templates::toJson(r.fields).dump(),
                                       templates::toJson(r.blocks).dump(), r.source_path);
        ASSERT_TRUE(saved) << saved.error().message;
        // The HWP form offers only 이름 as a field, yet its fill must also succeed with the
        // additional 학교명 in the values.
        const std::string values = R"({"이름": "김하늘", "학교명": "한빛초등학교"})";

        const fs::path out = home.tmp() / (std::string("채움_") + form);
        // Takes the place of the save dialog, whose answer makes this path one that may be
        // written.
        app.rememberChosenPath(out.string());
        const auto filled = FillSavedTemplate(app, saved->template_.id, values, out.string());
        ASSERT_TRUE(filled.success) << filled.error;
        EXPECT_NE(textOf(form, test::readBytes(out)).find("김하늘"), std::string::npos);

        // The same fill without an output file: the document comes back as base64, starting from
        // the source path instead of the template id.
        const auto b64 = FillTemplateSourceToBase64(app, r.source_path, values);
        ASSERT_TRUE(b64) << b64.error().message;
        const std::string text = textOf(form, *base64::decode(*b64));
        // Looks for the whole sentence, so the value must stand where the placeholder was, with
        // the text around it unchanged.
        EXPECT_NE(text.find("안녕하세요 김하늘 학부모님"), std::string::npos) << text;

        const auto source = ReadTemplateSourceBase64(app, saved->template_.id);
        ASSERT_TRUE(source);
        // Read after both fills, so equality also shows that filling left the kept source as it
        // was uploaded.
        EXPECT_EQ(*source, upload(form));
    }
}

}  // namespace
}  // namespace mv
