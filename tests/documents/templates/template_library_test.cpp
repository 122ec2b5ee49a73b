// The template library in the main store: versions, similar templates, the source files it may read,
// fills that must leave a document, and the filled results.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "core/startup/app_paths.hpp"
#include "core/store/store_fixture.hpp"
#include "documents/hwp/hwp_engine.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/path_rules.hpp"
#include "documents/hwp/scripted_hwp.hpp"
#include "documents/templates/template_files.hpp"
#include "documents/templates/template_fill.hpp"
#include "documents/templates/template_schema.hpp"
#include "documents/templates/template_results.hpp"
#include "documents/templates/templates.hpp"
#include "documents/document_ops.hpp"
#include "rpc/json_args.hpp"
#include "rpc/op_registry.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// The schema and the body name the same field, 성명. Most tests share this pair, so templates saved
// with it also share their content hash.
constexpr const char* kSchema = R"([{"type":"text","label":"성명","order":0}])";
constexpr const char* kBody = R"([{"kind":"text","text":"신청서"},{"kind":"field","label":"성명","ftype":"text"}])";

// Read and written in binary mode, so the bytes compare exactly.
std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// The helpers go through the real save, delete and folder operations and record failures without
// ending the test, so callers get an empty value and continue.
class TemplateLibrary : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        app.setAppMode("personal");  // nothing goes to a school server here
    }

    // An empty id asks for a new template, an existing one for its next version. On failure an
    // empty template is returned, so later checks in the test fail too instead of crashing.
    LocalTemplate save(const std::string& id, const std::string& title, const std::string& body = kBody,
                       const std::string& source = "") {
        auto saved = SaveLocalTemplate(app, id, title, "신청서.hwpx", kSchema, body, source);
        EXPECT_TRUE(saved) << saved.error().message;
        return saved ? saved->template_ : LocalTemplate{};
    }

    // Saves a probe template, collects the titles it is said to resemble, and deletes it again.
    // Without the deletion, later probes with the same schema and body would find the earlier ones
    // by their hash.
    std::vector<std::string> similarTitles(const std::string& title, const std::string& body = kBody) {
        auto saved = SaveLocalTemplate(app, "", title, "", kSchema, body, "");
        EXPECT_TRUE(saved) << saved.error().message;
        std::vector<std::string> titles;
        // The list is absent, not empty, when nothing similar was found; both cases come back as
        // an empty vector.
        if (saved && saved->similar_to_purge)
            for (const auto& t : *saved->similar_to_purge) titles.push_back(t.title);
        if (saved) {
            EXPECT_TRUE(DeleteLocalTemplate(app, saved->template_.id));
        }
        return titles;
    }

    // Creates the folder if needed and returns an empty path when that fails.
    fs::path templatesDir() {
        auto dir = templates::ensureTemplateSourceDir();
        EXPECT_TRUE(dir) << dir.error().message;
        return dir ? *dir : fs::path();
    }
};

// Follows one template through two saves, checking what changes (the version), what is reset (the
// synced mark), and what stays (the id, the creation time and the source path).
TEST_F(TemplateLibrary, SavesCountVersionsUnderOneIdAndMarkTheTemplateUnsynced) {
    const LocalTemplate first = save("", "  현장체험학습 신청서 ", kBody, "/kept/a.hwpx");
    EXPECT_EQ(first.version, 1);
    // Spaces around the title are trimmed, while the one inside it stays.
    EXPECT_EQ(first.title, "현장체험학습 신청서");
    EXPECT_FALSE(first.school_synced);
    // 36 characters is the length of a UUID written out with its hyphens.
    EXPECT_EQ(first.id.size(), 36u);
    EXPECT_EQ(first.content_hash, templates::computeTemplateHash(kSchema, kBody));
    EXPECT_TRUE(first.created_at.ends_with("Z")) << first.created_at;

    // The mark is set directly in the store, so that the next save has something to clear.
    ASSERT_TRUE(db().run("UPDATE local_templates SET school_synced = 1 WHERE id = ?", first.id));
    const LocalTemplate second = save(first.id, "현장체험학습 신청서");
    EXPECT_EQ(second.id, first.id);
    EXPECT_EQ(second.version, 2);
    EXPECT_FALSE(second.school_synced);
    EXPECT_EQ(second.source_path, "/kept/a.hwpx") << "an empty source path keeps the stored one";
    EXPECT_EQ(second.created_at, first.created_at);
    // The second save updated the row instead of adding one.
    EXPECT_EQ(count("local_templates"), 1);

    // An id the library does not know yet starts at version 1 under that id.
    EXPECT_EQ(save("srv-7", "학교 양식").version, 1);
    // Empty schema and body are stored as empty lists.
    auto bare = SaveLocalTemplate(app, "", "빈 양식", "", "", "", "");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->template_.schema_json, "[]");
    EXPECT_EQ(bare->template_.body_json, "[]");
}

TEST_F(TemplateLibrary, SaveRefusesJsonTextNestedBeyondTheReadersLimit) {
    // Goes through the operation registry by name, with the arguments as a JSON array in the order
    // id, title, file name, schema, body, source path.
    OpRegistry ops;
    registerDocumentOps(ops, app);
    // 100,000 levels against a limit of 64, deep enough to exhaust the stack of a plain recursive
    // reader.
    const std::string nested = std::string(100'000, '[') + std::string(100'000, ']');
    // Tries the deep text as the body, then as the schema. It travels inside a JSON string, so the
    // argument array itself is shallow and parses, and the refusal has to come from the save.
    for (const std::string& call : {R"(["", "깊은 양식", "a.hwpx", "[]", ")" + nested + R"(", ""])",
                                    R"(["", "깊은 양식", "a.hwpx", ")" + nested + R"(", "[]", ""])"}) {
        const auto args = JsonArgs::parse(call, call.size());
        ASSERT_TRUE(args) << args.error().message;
        const OpResult saved = ops.invoke("SaveLocalTemplate", *args);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message, "템플릿 저장 실패: JSON이 너무 깊게 중첩되어 있습니다 (최대 64단계)");
    }
    const auto listed = GetLocalTemplates(app);
    ASSERT_TRUE(listed) << listed.error().message;
    // A refused save must leave no row behind.
    EXPECT_TRUE(listed->empty());
    // Text that is not JSON is still kept as it came.
    EXPECT_TRUE(SaveLocalTemplate(app, "", "초안", "", "[", "{", ""));
}

// Versions count up by one, but a negative value and the largest one both lead back to 1. Adding
// one to the largest 64-bit value would overflow, which is undefined for signed integers, so it
// needs its own case.
TEST_F(TemplateLibrary, VersionRestartsAfterTheLargestOrANegativeValue) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {
        {0, 1}, {1, 2}, {41, 42}, {-3, 1}, {kMax, 1}, {kMax - 1, kMax}};
    for (const auto& [stored, next] : cases) EXPECT_EQ(templates::nextVersion(stored), next) << stored;

    const LocalTemplate t = save("", "가정통신문");
    // Puts the largest value into the stored row, so the same rule is checked through a real save
    // as well.
    ASSERT_TRUE(db().run("UPDATE local_templates SET version = ? WHERE id = ?", kMax, t.id));
    EXPECT_EQ(save(t.id, "가정통신문").version, 1);
}

TEST_F(TemplateLibrary, SimilarTemplatesShareTheContentOrATitle) {
    const std::string other = R"([{"kind":"text","text":"다른 본문"}])";
    // The three stored templates have different bodies, so none of them shares a content hash with
    // another.
    const LocalTemplate existing = save("", "현장체험학습 신청서", other);
    save("", "A 양식", R"([{"kind":"text","text":"셋째 본문"}])");
    save("", "가정통신문", R"([{"kind":"text","text":"넷째 본문"}])");

    // Matches none of the stored bodies, so whatever a probe with it finds was found by title.
    const std::string fresh = R"([{"kind":"text","text":"새 본문"}])";
    // Titles match when one contains the other, in either direction: here the stored title
    // contains the new one, and in the next line the new title contains the stored one.
    EXPECT_EQ(similarTitles("현장체험학습", fresh), (std::vector<std::string>{"현장체험학습 신청서"}));
    EXPECT_EQ(similarTitles("현장체험학습 신청서 (2026)", fresh), (std::vector<std::string>{"현장체험학습 신청서"}));
    // One byte of Latin is too short to compare titles; one Korean syllable (three bytes) is not.
    EXPECT_EQ(similarTitles("A", fresh), std::vector<std::string>{});
    // The one-letter title still finds nothing by name, not even "A 양식"; the match comes from the
    // equal content alone.
    EXPECT_EQ(similarTitles("A", other), (std::vector<std::string>{"현장체험학습 신청서"}));
    EXPECT_EQ(similarTitles("가", fresh), (std::vector<std::string>{"가정통신문"}));
    // An unchanged copy under another id and title is found by its hash.
    EXPECT_EQ(similarTitles("복사본", other), (std::vector<std::string>{"현장체험학습 신청서"}));

    // This one is not deleted, so it becomes the match for the save further down.
    auto alone = SaveLocalTemplate(app, "", "완전히 새로운 것", "", kSchema, fresh, "");
    ASSERT_TRUE(alone);
    // With nothing similar, the field is written to JSON as null, not as an empty list.
    EXPECT_TRUE(Json(*alone)["similar_to_purge"].is_null());
    // Saving a template again does not list itself; similar entries carry only their summary.
    auto again = SaveLocalTemplate(app, existing.id, "현장체험학습 신청서", "x.hwpx", kSchema, fresh, "/kept/x.hwpx");
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->similar_to_purge);
    ASSERT_EQ(again->similar_to_purge->size(), 1u);
    EXPECT_EQ((*again->similar_to_purge)[0].id, alone->template_.id);
    EXPECT_EQ((*again->similar_to_purge)[0].version, 1);
    for (const auto& s : *again->similar_to_purge) {
        EXPECT_NE(s.id, existing.id);
        EXPECT_EQ(s.source_path, "");
        EXPECT_EQ(s.schema_json, "");
    }
}

TEST_F(TemplateLibrary, ListIsNewestFirstWithoutBodiesAndDeletionKeepsTheSourceFile) {
    const fs::path source = templatesDir() / "kept.hwpx";
    writeBytes(source, "form");
    const LocalTemplate older = save("", "첫째", kBody, source.string());
    const LocalTemplate newer = save("", "둘째");
    // Two saves may fall so close together that their times do not tell them apart, so the older
    // one is moved back by hand.
    ASSERT_TRUE(db().run("UPDATE local_templates SET updated_at = '2020-01-01 00:00:00' WHERE id = ?", older.id));
    auto list = GetLocalTemplates(app);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, newer.id);
    // The stored form with a space comes out in ISO form, with a T and a closing Z.
    EXPECT_EQ((*list)[1].updated_at, "2020-01-01T00:00:00Z");
    // The list leaves out the body but keeps the schema; fetching a single template brings the
    // body as well.
    EXPECT_EQ((*list)[1].body_json, "");
    EXPECT_EQ((*list)[1].schema_json, kSchema);

    auto one = GetLocalTemplate(app, older.id);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->body_json, kBody);
    // The store holds this mark as a number, as the update to 1 in an earlier test shows, but the
    // JSON must carry a true boolean.
    EXPECT_TRUE(Json(*one)["school_synced"].is_boolean());

    ASSERT_TRUE(DeleteLocalTemplate(app, older.id));
    // Deletion removes the row only. Equal uploads share one kept file, so another template may
    // still point to it.
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(GetLocalTemplate(app, older.id).error().message.starts_with("템플릿 조회 실패: "));
}

// Closes the store and calls each operation once. The expected text is the same throughout, except
// that filling a saved template puts its own opening in front of it.
TEST_F(TemplateLibrary, EveryOperationNeedsTheStore) {
    app.secureDB.reset();
    EXPECT_EQ(SaveLocalTemplate(app, "", "t", "", "", "", "").error().message, "로컬 DB 미초기화");
    EXPECT_EQ(GetLocalTemplate(app, "x").error().message, "로컬 DB 미초기화");
    EXPECT_EQ(GetLocalTemplates(app).error().message, "로컬 DB 미초기화");
    EXPECT_EQ(DeleteLocalTemplate(app, "x").error().message, "로컬 DB 미초기화");
    EXPECT_EQ(ReadTemplateSourceBase64(app, "x").error().message, "로컬 DB 미초기화");
    EXPECT_EQ(FillSavedTemplate(app, "x", "{}", "/tmp/out.hwpx").error, "템플릿을 찾을 수 없습니다: 로컬 DB 미초기화");
    EXPECT_EQ(SaveTemplateResultFile(app, "t", "a.hwp", base64::encode("x")).error().message, "로컬 DB 미초기화");
    EXPECT_EQ(GetTemplateResults(app).error().message, "로컬 DB 미초기화");
    EXPECT_EQ(ReadTemplateResultBase64(app, "x").error().message, "로컬 DB 미초기화");
    EXPECT_EQ(DeleteTemplateResult(app, "x").error().message, "로컬 DB 미초기화");
}

TEST_F(TemplateLibrary, KeptSourceNamesTellFormsApartByTheirWholeContent) {
    // Both contents begin with the same 64 bytes and differ only in the byte after them, so a name
    // drawn from the beginning alone would make them collide.
    const std::string head(64, 'A');
    EXPECT_EQ(templates::keptSourceName("양식.hwpx", head + "1"), templates::keptSourceName("양식.hwpx", head + "1"));
    EXPECT_NE(templates::keptSourceName("양식.hwpx", head + "1"), templates::keptSourceName("양식.hwpx", head + "2"));
    // Equal content under another upload name is kept separately, because the upload name is part
    // of the kept name.
    EXPECT_NE(templates::keptSourceName("가.hwpx", head), templates::keptSourceName("나.hwpx", head));
    const std::string name = templates::keptSourceName("양식.hwpx", "x");
    // Sizes are in bytes and a Korean syllable takes three, so "양식.hwpx" is 11 and the whole name
    // 28: a prefix of 16, an underscore and the upload name.
    EXPECT_EQ(name.size(), 16u + 1u + std::string("양식.hwpx").size());
    EXPECT_TRUE(name.ends_with("_양식.hwpx"));

    // Both kinds of slash separate folders. An empty name, a name ending in a slash and a lone dot
    // leave no usable file name and fall back to template.hwpx.
    const std::vector<std::pair<std::string, std::string>> bases = {
        {"양식.hwpx", "양식.hwpx"}, {"C:\\docs\\양식.hwp", "양식.hwp"}, {"../../etc/passwd", "passwd"},
        {"", "template.hwpx"},       {"dir/", "template.hwpx"},      {".", "template.hwpx"}};
    for (const auto& [given, base] : bases) EXPECT_EQ(templates::uploadBaseName(given), base) << given;
}

// Saving accepts any source path as it stands, and the folder rule is applied when the source is
// read or filled.
TEST_F(TemplateLibrary, SourcesAreReadOnlyFromInsideTheTemplatesFolder) {
    const fs::path dir = templatesDir();
    const fs::path inside = dir / "form.hwpx";
    writeBytes(inside, "form bytes");
    const fs::path outside = home.root() / "secret.txt";
    writeBytes(outside, "not a form");
    const fs::path link = dir / "link.hwpx";
    fs::create_symlink(outside, link);
    // As text this path starts with the templates folder, but it resolves to a file in the folder
    // above.
    const fs::path climbing = dir / ".." / "secure_local.db";

    const std::string refused = templates::kSourceRefused;
    // Stores a template with the given source and reads it back. The "ok:" in front keeps
    // delivered content from being mistaken for an error message in the comparisons.
    const auto read = [&](const fs::path& source) {
        const LocalTemplate t = save("", "원본 " + source.filename().string(), kBody, source.string());
        auto b64 = ReadTemplateSourceBase64(app, t.id);
        return b64 ? "ok:" + *b64 : b64.error().message;
    };
    EXPECT_EQ(read(inside), "ok:" + base64::encode("form bytes"));
    EXPECT_EQ(read(outside), refused);
    EXPECT_EQ(read(link), refused) << "a link in the folder pointing out of it";
    EXPECT_EQ(read(climbing), refused);
    // A path inside the folder whose file is gone is reported as missing, not as refused, and so
    // is an empty path.
    EXPECT_EQ(read(dir / "gone.hwpx"), "원본 한글 파일이 없습니다. 템플릿을 다시 업로드해 주세요");
    EXPECT_EQ(read(""), "원본 한글 파일이 없습니다. 템플릿을 다시 업로드해 주세요");

    // Both ways of filling must refuse the same three sources, whether the path is passed in
    // directly or comes from a stored template.
    for (const fs::path& source : {outside, link, climbing}) {
        EXPECT_EQ(FillTemplateSourceToBase64(app, source.string(), "{}").error().message, refused) << source;
        const LocalTemplate t = save("", "채울 양식", kBody, source.string());
        EXPECT_EQ(FillSavedTemplate(app, t.id, "{}", (home.tmp() / "out.hwpx").string()).error, refused) << source;
    }
    EXPECT_EQ(FillTemplateSourceToBase64(app, "", "{}").error().message, "원본 한글 파일이 없습니다");
    EXPECT_EQ(FillTemplateSourceToBase64(app, (dir / "gone.hwpx").string(), "{}").error().message, "원본 한글 파일이 없습니다");
}

// Three situations get three texts: a template stored without a source, one whose source file is
// gone, and an id that is not in the library.
TEST_F(TemplateLibrary, FillingTellsAMissingSourceFromAPulledTemplate) {
    const LocalTemplate pulled = save("", "서버 양식");
    EXPECT_EQ(FillSavedTemplate(app, pulled.id, "{}", "/tmp/x.hwpx").error,
              "이 템플릿에는 채울 원본 한글파일이 없습니다. 원본을 다시 업로드해 주세요.");
    const LocalTemplate moved = save("", "옮긴 양식", kBody, (templatesDir() / "gone.hwpx").string());
    EXPECT_EQ(FillSavedTemplate(app, moved.id, "{}", "/tmp/x.hwpx").error,
              "원본 한글파일을 찾을 수 없습니다(이동/삭제됨). 원본을 다시 업로드해 주세요.");
    EXPECT_TRUE(FillSavedTemplate(app, "no-such-id", "{}", "/tmp/x.hwpx").error.starts_with("템플릿을 찾을 수 없습니다: "));
    // A success leaves the empty error out of the JSON altogether.
    EXPECT_EQ(Json(FillSavedTemplateResult{true, ""}), Json::parse(R"({"success":true})"));
}

// Fills through a kordoc whose filler is a small script, and a word processor that cannot open
// anything (so the HWPX re-save step keeps kordoc's document).
class TemplateFills : public TemplateLibrary {
protected:
    // The scripted word processor is configured and handed to the app before the worker starts.
    // The output file gets earlier content and is remembered as chosen, so a test can tell whether
    // a fill was allowed and whether it touched the file.
    void SetUp() override {
        TemplateLibrary::SetUp();
        hwp->openAnswer = false;
        app.hwpAutomation = hwp->automation();
        startHwpWorker(app);
        source = templatesDir() / "form.hwpx";
        writeBytes(source, "form bytes");
        saved = save("", "양식", kBody, source.string());
        output = home.tmp() / "chosen.hwpx";
        writeBytes(output, "the teacher's earlier file");
        app.rememberChosenPath(output.string());
    }

    // Writes the given script behind a short opening that loads fs and puts the output path in
    // out: slice(2) drops node and the script name, and the third remaining argument is taken. A
    // second call overwrites the script of the first.
    Result<kordoc::Tool> filler(const std::string& script) {
        const fs::path folder = home.root() / "kordoc";
        fs::create_directories(folder);
        std::ofstream(folder / "kordoc_filler.mjs") << "import fs from 'node:fs';\nconst [, , out] = process.argv.slice(2);\n"
                                                    << script;
        const auto node = hwp::nodeProgram();
        // The script runs in a real node, so a machine without one gives a failed result, not a
        // tool.
        if (!node) return fail("node missing");
        return kordoc::Tool{*node, folder, 10s};
    }

    std::shared_ptr<test::ScriptedHwp> hwp = std::make_shared<test::ScriptedHwp>();
    fs::path source;
    fs::path output;
    LocalTemplate saved;
};

// Runs each script through both fills, the one into the chosen file and the one to base64, and
// expects the same verdict from both.
TEST_F(TemplateFills, SuccessOnlyWhenADocumentWithContentWasWritten) {
    struct Case {
        const char* script;
        const char* error;  // "" for success
    };
    // A written document with content counts, not what the script says: an empty file fails even
    // with success true, and a filled one passes without any JSON. A reported error text is passed
    // on, while a missing or empty one gives the general text.
    const Case cases[] = {
        {"console.log('filled, no JSON');", "채우기 실패"},
        {"fs.writeFileSync(out, ''); console.log('done');", "채우기 실패"},
        {"fs.writeFileSync(out, ''); console.log(JSON.stringify({success: true}));", "채우기 실패"},
        {"console.log(JSON.stringify({success: false, error: '누름틀이 없습니다'}));", "누름틀이 없습니다"},
        {"console.log(JSON.stringify({success: false}));", "채우기 실패"},
        {"console.log(JSON.stringify({success: 'yes', error: ''}));", "채우기 실패"},
        {"fs.writeFileSync(out, 'FILLED'); console.log('no JSON, but a document');", ""},
        {"fs.writeFileSync(out, 'FILLED'); console.log(JSON.stringify({success: true, unmatched: []}));", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto tool = filler(c.script);
        ASSERT_TRUE(tool) << tool.error().message;
        const auto saved_ = templates::fillSavedWith(app, tool, saved.id, R"({"성명":"홍길동"})", output.string());
        const auto b64 = templates::fillSourceWith(app, tool, source.string(), R"({"성명":"홍길동"})");
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(saved_.success) << saved_.error;
            EXPECT_EQ(bytesOf(output), "FILLED");
            ASSERT_TRUE(b64) << b64.error().message;
            EXPECT_EQ(*b64, base64::encode("FILLED"));
        } else {
            EXPECT_FALSE(saved_.success);
            EXPECT_EQ(saved_.error, c.error);
            EXPECT_EQ(bytesOf(output), "the teacher's earlier file") << "a failed fill leaves the chosen file alone";
            ASSERT_FALSE(b64);
            EXPECT_EQ(b64.error().message, c.error);
        }
        // Puts the earlier content back, so that a "FILLED" from a successful case cannot affect
        // the check of the next.
        writeBytes(output, "the teacher's earlier file");
    }
}

TEST_F(TemplateFills, OutputsOutsideChosenPlacesAreRefused) {
    // This script would write a valid document, so the refusal can only come from the output path,
    // which was not remembered.
    const auto tool = filler("fs.writeFileSync(out, 'FILLED');");
    const auto result = templates::fillSavedWith(app, tool, saved.id, "{}", (home.root() / "elsewhere.hwpx").string());
    EXPECT_EQ(result.error, documents::kPathRefused);
    EXPECT_FALSE(fs::exists(home.root() / "elsewhere.hwpx"));
}

TEST_F(TemplateFills, HwpValuesMustBeAnObjectOfTexts) {
    // An HWP source is filled by the word processor and not by kordoc, so the values are read by
    // the program itself, which is where these parsing errors come from.
    const fs::path hwpSource = templatesDir() / "form.hwp";
    writeBytes(hwpSource, "hwp bytes");
    const LocalTemplate t = save("", "한글 양식", kBody, hwpSource.string());
    // The tool is needed for the call, but its script is empty, since the HWP path does not depend
    // on it.
    const auto tool = filler("");
    // Three ways to be wrong: no JSON at all, JSON that is not an object, and an object with a
    // number where a text belongs.
    for (const char* values : {"not json", "[1]", R"({"성명": 3})"}) {
        SCOPED_TRACE(values);
        EXPECT_TRUE(templates::fillSavedWith(app, tool, t.id, values, output.string()).error.starts_with("값 파싱 실패: "));
        const auto b64 = templates::fillSourceWith(app, tool, hwpSource.string(), values);
        ASSERT_FALSE(b64);
        EXPECT_TRUE(b64.error().message.starts_with("값 파싱 실패: ")) << b64.error().message;
    }
    // Values that read well reach the word processor, which here cannot open the form.
    EXPECT_EQ(templates::fillSavedWith(app, tool, t.id, R"({"성명":"홍길동"})", output.string()).error,
              "서식 파일을 열 수 없습니다");
}

// Follows two results from saving through listing and reading to deletion, one with an HWP source
// and one whose name has neither known extension.
TEST_F(TemplateLibrary, ResultsKeepOneFileEachAndTheirSourceKind) {
    // Only .hwp, in any case, stays .hwp; every other name in the table, even an empty one,
    // becomes .hwpx.
    const std::vector<std::pair<std::string, std::string>> extensions = {
        {"신청서.HWP", ".hwp"}, {"신청서.hwp", ".hwp"}, {"신청서.hwpx", ".hwpx"}, {"신청서.pdf", ".hwpx"}, {"", ".hwpx"}};
    for (const auto& [name, ext] : extensions) EXPECT_EQ(templates::resultExtension(name), ext) << name;

    EXPECT_EQ(SaveTemplateResultFile(app, "t", "a.hwp", "%%").error().message, "디코딩 실패");
    auto first = SaveTemplateResultFile(app, "신청서 (12월 18일 09:30)", "신청서.HWP", base64::encode("first"));
    ASSERT_TRUE(first) << first.error().message;
    auto second = SaveTemplateResultFile(app, "통신문", "통신문.pdf", base64::encode("second"));
    ASSERT_TRUE(second) << second.error().message;
    // Moves the first result into the past, so that the newest-first order does not depend on how
    // quickly the two saves followed each other.
    ASSERT_TRUE(db().run("UPDATE local_template_results SET created_at = '2020-01-01T00:00:00+09:00' WHERE id = ?", *first));

    auto list = GetTemplateResults(app);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].id, *second);
    EXPECT_EQ((*list)[1].title, "신청서 (12월 18일 09:30)");
    EXPECT_EQ((*list)[1].source_filename, "신청서.HWP");
    const fs::path firstFile = (*list)[1].file_path;
    // The file is named after the result's id, so a title with a colon and brackets never becomes
    // part of a path.
    EXPECT_EQ(firstFile, paths::appDataDir() / "templates" / "results" / (*first + ".hwp"));
    EXPECT_EQ(fs::path((*list)[0].file_path).extension(), ".hwpx");
    EXPECT_EQ(*ReadTemplateResultBase64(app, *first), base64::encode("first"));
    EXPECT_EQ(ReadTemplateResultBase64(app, "none").error().message, "결과 문서를 찾을 수 없습니다");

    // A result whose file went away can still be deleted; reading it says so.
    fs::remove(firstFile);
    EXPECT_TRUE(ReadTemplateResultBase64(app, *first).error().message.starts_with("결과 파일 읽기 실패: "));
    ASSERT_TRUE(DeleteTemplateResult(app, *first));
    ASSERT_TRUE(DeleteTemplateResult(app, *second));
    EXPECT_EQ(GetTemplateResults(app)->size(), 0u);
    // Deleting the second result removed its file along with its row, and the folder itself stays.
    EXPECT_TRUE(fs::is_empty(paths::appDataDir() / "templates" / "results"));
}

}  // namespace
}  // namespace mv
