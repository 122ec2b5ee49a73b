// Form templates: the type a label suggests, the body built from a form's text and blanks, and the
// content hash two computers compare.
#include "documents/templates/template_schema.hpp"

#include <gtest/gtest.h>

#include "util/password.hpp"

namespace mv::templates {
namespace {

using nlohmann::json;

// Matching looks inside the label, with outer spaces and letter case ignored, so " Due DATE " is a
// date. A label that suggests nothing, like 성명, or an empty one, is plain text.
TEST(TemplateSchema, FieldTypeFromTheLabel) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"입학 날짜", "date"},  {" Due DATE ", "date"},   {"동의 여부", "checkbox"}, {"참가 인원", "number"},
        {"활동 내용", "longtext"}, {"성명", "text"},       {"반장", "number"},        {"확인 날짜", "date"},
        {"", "text"},          {"Date of birth", "date"}, {"체크 항목", "checkbox"}, {"소감", "longtext"},
    };
    for (const auto& [label, type] : cases) EXPECT_EQ(guessFieldType(label), type) << label;
}

TEST(TemplateSchema, PlaceholdersOfEveryKindWithTrimmedLabels) {
    // Six bracket pairs go in and five labels come out, in text order: of the two without a label,
    // {{}} and [ ], just one is reported, as an empty string.
    const auto found = findPlaceholders("{{ 성명 }} [학년] < 반 > 【 번호 】 {{}} [ ]");
    std::vector<std::string> labels;
    for (const auto& p : found) labels.push_back(p.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"성명", "학년", "반", "번호", ""}));
}

TEST(TemplateSchema, BodyKeepsTextAroundBlanksAndAddsUnplacedFields) {
    const std::vector<TemplateField> fields = {{"text", "이름", 0}, {"number", "학년", 1}, {"longtext", "비고", 2}};
    // 이름 and 학년 take their types from the fields given. 서명 is not among them, so its type is
    // guessed, and 비고, which the text never shows, goes to the end. The blank lines and the \r
    // leave no trace.
    const auto blocks = buildInitialBlocks("가정통신문\r\n\n성명: [ 이름 ]  학년: {{학년}}\n   \n보호자 <서명>", fields);
    EXPECT_EQ(toJson(blocks), json::parse(R"([
        {"kind":"text","text":"가정통신문"},
        {"kind":"text","text":"성명: "},
        {"kind":"field","label":"이름","ftype":"text"},
        {"kind":"text","text":"  학년: "},
        {"kind":"field","label":"학년","ftype":"number"},
        {"kind":"text","text":"보호자 "},
        {"kind":"field","label":"서명","ftype":"text"},
        {"kind":"field","label":"비고","ftype":"longtext"}
    ])"));
    // Blank text with no fields still gives one block, so a body is not left without a block to
    // hold text.
    EXPECT_EQ(toJson(buildInitialBlocks(" \n ", {})), json::parse(R"([{"kind":"text"}])"));
}

TEST(TemplateSchema, ALineWithTwoBlanksKeepsTheTextBetweenThemUntrimmed) {
    // No fields are passed, so 학년 becomes a number by the guess from its label alone.
    const auto blocks = buildInitialBlocks("성명: [ 이름 ]  학년: {{학년}}", {});
    EXPECT_EQ(toJson(blocks), json::parse(R"([
        {"kind":"text","text":"성명: "},
        {"kind":"field","label":"이름","ftype":"text"},
        {"kind":"text","text":"  학년: "},
        {"kind":"field","label":"학년","ftype":"number"}
    ])"));
    // A blank met twice in the text stays twice; a field of the form that the text shows is not added again.
    const auto repeated = buildInitialBlocks("【날짜】 ~ 【날짜】\n<서명>", {{"date", "날짜", 0}, {"text", "서명", 1}});
    EXPECT_EQ(toJson(repeated), json::parse(R"([
        {"kind":"field","label":"날짜","ftype":"date"},
        {"kind":"text","text":" ~ "},
        {"kind":"field","label":"날짜","ftype":"date"},
        {"kind":"field","label":"서명","ftype":"text"}
    ])"));
}

TEST(TemplateSchema, HashIgnoresSpacingAndFollowsTypes) {
    const std::string schema = R"([{"type":"text","label":"이름","order":0}])";
    const std::string body = R"([{"kind":"text","text":"성명:  안내"},{"kind":"field","label":" 이름 ","ftype":"text"}])";
    const std::string spaced = R"([{"kind":"text","text":" 성명:\u3000안내 "},{"kind":"field","label":"이름","ftype":"text"}])";
    const std::string retyped = R"([{"kind":"text","text":"성명: 안내"},{"kind":"field","label":"이름","ftype":"date"}])";
    EXPECT_EQ(computeTemplateHash(schema, body), computeTemplateHash(schema, spaced));
    EXPECT_NE(computeTemplateHash(schema, body), computeTemplateHash(schema, retyped));
    // The hashed text has one line per block, T for text and F for a field with type and label.
    // The schema adds nothing while the body has content.
    EXPECT_EQ(computeTemplateHash(schema, body), password::sha256Hex("T|성명: 안내\nF|text|이름\n"));

    // With an empty or blank body the schema's fields are hashed instead, under S.
    EXPECT_EQ(computeTemplateHash(schema, "[]"), password::sha256Hex("S|text|이름\n"));
    EXPECT_EQ(computeTemplateHash(schema, R"([{"kind":"text","text":"  "}])"), password::sha256Hex("S|text|이름\n"));
    EXPECT_EQ(computeTemplateHash("", ""), password::sha256Hex(""));
    // Text that is not JSON, or a body that is not an array, counts as empty rather than failing.
    EXPECT_EQ(computeTemplateHash("not json", R"({"kind":"field"})"), password::sha256Hex(""));
    // The 3 is skipped, but the field block still gives a line: its missing type and its
    // non-string label are both read as empty.
    EXPECT_EQ(computeTemplateHash("[]", R"([3, {"kind":"field","label":7}])"), password::sha256Hex("F||\n"));
}

}  // namespace
}  // namespace mv::templates
