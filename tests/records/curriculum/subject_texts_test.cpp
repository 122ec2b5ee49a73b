// The subject-learning screen's stored templates and results: one row per class and subject, the JSON
// texts kept exactly as given, and the empty answers.
#include "records/curriculum/subject_texts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

class SubjectTexts : public test::RecordsTest {};

// The id is built from the key, so a second save meets the first row: grade 3, class 2 and 국어 give
// subj_3_2_국어. Results use the prefix subj_res_ instead.
TEST_F(SubjectTexts, SavingTwiceKeepsOneRowWithTheSecondTextUnderTheDerivedId) {
    ASSERT_TRUE(SaveSubjectTemplate(app, 3, 2, "국어", R"(["첫 문장"])"));
    ASSERT_TRUE(SaveSubjectTemplate(app, 3, 2, "국어", R"(["둘째 문장", "셋째"])"));
    EXPECT_EQ(count("local_subject_templates"), 1);
    // The space after the comma must survive, which it would not if the text were parsed and
    // written out again.
    EXPECT_EQ(GetSubjectTemplate(app, 3, 2, "국어"), R"(["둘째 문장", "셋째"])");
    EXPECT_EQ(stored("SELECT id FROM local_subject_templates WHERE subject = ?", "국어"), "subj_3_2_국어");

    ASSERT_TRUE(SaveSubjectResults(app, 3, 2, "국어", R"({"st-1":"가"})"));
    ASSERT_TRUE(SaveSubjectResults(app, 3, 2, "국어", R"({"st-1":"나","st-2":"다"})"));
    EXPECT_EQ(count("local_subject_results"), 1);
    EXPECT_EQ(GetSubjectResults(app, 3, 2, "국어"), R"({"st-1":"나","st-2":"다"})");
    EXPECT_EQ(stored("SELECT id FROM local_subject_results WHERE subject = ?", "국어"), "subj_res_3_2_국어");
}

TEST_F(SubjectTexts, TextsAreStoredAsGivenEvenWhenNotJson) {
    // The empty text comes first for a reason: once saved it must read back as empty, not as the
    // "[]" given for a missing row. The last text holds the escape as six plain characters, not a
    // real null byte.
    for (const char* text : {"", "not json", R"(["a", )", "[\"\\u0000\"]"}) {
        ASSERT_TRUE(SaveSubjectTemplate(app, 1, 1, "수학", text));
        EXPECT_EQ(GetSubjectTemplate(app, 1, 1, "수학"), text);
    }
}

TEST_F(SubjectTexts, SubjectsDifferingInCaseOrSpacingAndOtherClassesAreRowsOfTheirOwn) {
    ASSERT_TRUE(SaveSubjectResults(app, 3, 2, "English", R"({"a":"1"})"));
    ASSERT_TRUE(SaveSubjectResults(app, 3, 2, "english", R"({"a":"2"})"));
    ASSERT_TRUE(SaveSubjectResults(app, 3, 2, "바른 생활", R"({"a":"3"})"));
    ASSERT_TRUE(SaveSubjectResults(app, 3, 2, "바른생활", R"({"a":"4"})"));
    // Classes 3/12 and 31/2 would both run together as 312. The underscores in the id keep them
    // apart, as subj_res_3_12 and subj_res_31_2.
    ASSERT_TRUE(SaveSubjectResults(app, 3, 12, "English", R"({"a":"5"})"));
    ASSERT_TRUE(SaveSubjectResults(app, 31, 2, "English", R"({"a":"6"})"));
    EXPECT_EQ(count("local_subject_results"), 6);

    const Json all = Json::parse(GetAllSubjectResults(app, 3, 2));
    // Four of the six rows belong to class 3/2, and the other two must not leak in.
    ASSERT_EQ(all.size(), 4u);
    // A map is used because the order of the entries is not part of what is checked.
    std::map<std::string, std::string> bySubject;
    for (const Json& entry : all) {
        ASSERT_EQ(entry.size(), 2u);
        bySubject[entry.at("subject")] = entry.at("results_json");  // the stored text, not parsed
    }
    EXPECT_EQ(bySubject, (std::map<std::string, std::string>{{"English", R"({"a":"1"})"},
                                                             {"english", R"({"a":"2"})"},
                                                             {"바른 생활", R"({"a":"3"})"},
                                                             {"바른생활", R"({"a":"4"})"}}));
}

TEST_F(SubjectTexts, MissingRowsGiveEmptyTextsAndAClosedStoreRefusesWrites) {
    // The fallback matches the kind of text stored: an array for templates, an object for results.
    EXPECT_EQ(GetSubjectTemplate(app, 3, 2, "국어"), "[]");
    EXPECT_EQ(GetSubjectResults(app, 3, 2, "국어"), "{}");
    EXPECT_EQ(GetAllSubjectResults(app, 3, 2), "[]");

    App closed;
    for (const Status& status :
         {SaveSubjectTemplate(closed, 3, 2, "국어", "[]"), SaveSubjectResults(closed, 3, 2, "국어", "{}")}) {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, "로컬 DB가 초기화되지 않았습니다");
    }
    // Reads from a closed store give the same answers as missing rows, so a caller learns of the
    // closed store from the writes alone.
    EXPECT_EQ(GetSubjectTemplate(closed, 3, 2, "국어"), "[]");
    EXPECT_EQ(GetSubjectResults(closed, 3, 2, "국어"), "{}");
    EXPECT_EQ(GetAllSubjectResults(closed, 3, 2), "[]");
}

TEST_F(SubjectTexts, OperationsTakeNumbersAndTextsAndAnswerText) {
    OpRegistry ops;
    registerRecordOps(ops, app);
    // A successful save answers JSON null, since it has no value to return.
    EXPECT_EQ(ops.invoke("SaveSubjectTemplate", Json{3, 2, "국어", R"(["기본 문장"])"}).value(), Json(nullptr));
    EXPECT_EQ(ops.invoke("GetSubjectTemplate", Json{3, 2, "국어"}).value(), Json(R"(["기본 문장"])"));
    EXPECT_EQ(ops.invoke("SaveSubjectResults", Json{3, 2, "국어", R"({"st-1":"문장"})"}).value(), Json(nullptr));
    EXPECT_EQ(ops.invoke("GetSubjectResults", Json{3, 2, "국어"}).value(), Json(R"({"st-1":"문장"})"));
    // The operation returns text, so it is parsed here. The results_json inside stays a string and
    // would need a second parse to reach the sentences.
    EXPECT_EQ(Json::parse(ops.invoke("GetAllSubjectResults", Json{3, 2}).value().get<std::string>()),
              (Json{{{"subject", "국어"}, {"results_json", R"({"st-1":"문장"})"}}}));
}

}  // namespace
}  // namespace mv
