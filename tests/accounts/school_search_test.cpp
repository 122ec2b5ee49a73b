// The school directory search against a fake NEIS school-information API.
#include "accounts/school_search.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "fakes/fake_neis_school_info.hpp"
#include "support/scoped_env_var.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

using ScopedEnv = test::ScopedEnvVar;

// Keeps the order of the rows, so one comparison of the result checks both which schools came back
// and in what order.
std::vector<std::string> names(const std::vector<SchoolResult> &schools) {
    std::vector<std::string> out;
    for (const auto &s : schools)
        out.push_back(s.name);
    return out;
}

class SchoolSearch : public ::testing::Test {
  protected:
    // The server's address goes into the variable last, once the server has started. That is why
    // base is an optional, while key holds a constant and can be set at construction.
    void SetUp() override {
        // Two names hold 한빛, one of them with a blank after it, and one holds 마로, which the
        // built-in test school's name holds too. The queries below rely on these overlaps.
        neis.addSchool({"서울마로초등학교", "7010001", "서울특별시 마포구 1", "서울특별시"});
        neis.addSchool({"한빛 중학교", "7010002", "서울특별시 중구 2", "서울특별시"});
        neis.addSchool({"한빛초등학교", "7010003", "부산광역시 3", "부산광역시"});
        neis.install(server);
        server.start();
        base.emplace("NEIS_OPEN_API_BASE", server.baseUrl());
    }

    test::FakeNeisSchoolInfo neis;
    test::LoopbackServer server;
    // Declared after server, so it is destroyed first: the variable's scope ends before the server
    // it points to goes away.
    std::optional<ScopedEnv> base;
    ScopedEnv key{"NEIS_API_KEY", test::FakeNeisSchoolInfo::kKey};
};

TEST(SchoolSearchWithoutKey, FindsOnlyTheTestSchool) {
    // With no key set, a search still succeeds: the test school is found by each of these queries,
    // and any other name gives an empty list rather than an error.
    ScopedEnv noKey("NEIS_API_KEY", "");
    for (const char *query : {"테스트", "MaRo", "마로빈타", "maro-school"}) {
        SCOPED_TRACE(query);
        const auto found = SearchSchool(query).value();
        ASSERT_EQ(found.size(), 1u);
        // Comparing the whole JSON object pins the field names as well as the values. An added or
        // missing field fails here too.
        EXPECT_EQ(Json(found[0]), (Json{{"name", "마로빈타초등학교"},
                                        {"code", "marovinta_test"},
                                        {"address", "서울특별시 마포구 마로로 12 (테스트 학교)"},
                                        {"region", "서울"}}));
    }
    EXPECT_TRUE(SearchSchool("한빛").value().empty());
}

TEST_F(SchoolSearch, QueryIsOneEscapedComponentAndRowsFollowTheTestSchool) {
    // Overrides the fixture's address with one that ends in a slash. The path checked below must
    // still be /hub/schoolInfo, without a doubled slash.
    ScopedEnv at("NEIS_OPEN_API_BASE", server.baseUrl() + "/");
    const auto found = SearchSchool("한빛 중").value();
    EXPECT_EQ(names(found), std::vector<std::string>{"한빛 중학교"});
    EXPECT_EQ(found[0].code, "7010002");
    EXPECT_EQ(found[0].region, "서울특별시");
    const auto request = server.requests().back();
    EXPECT_EQ(request.path, "/hub/schoolInfo");
    // The blank has to travel as %20, not as a plus sign. The three bytes before it, %EB%B9%9B,
    // are 빛 in UTF-8.
    EXPECT_EQ(request.query,
              "KEY=test-neis-key&Type=json&pIndex=1&pSize=50&SCHUL_NM=%ED%95%9C%EB%B9%9B%20%EC%A4%91");

    // Both schools match, and the test school comes before the rows of the directory.
    EXPECT_EQ(names(SearchSchool("마로").value()),
              (std::vector<std::string>{"마로빈타초등학교", "서울마로초등학교"}));
    EXPECT_TRUE(SearchSchool("없는학교").value().empty()) << "no hits is no error";
    // A query cannot add parameters of its own.
    EXPECT_TRUE(SearchSchool("x&KEY=other").value().empty());
    // The ampersand of the query must arrive escaped inside SCHUL_NM. Left as it is, it would end
    // that value and start a second KEY parameter.
    EXPECT_EQ(server.requests().back().query.find("&KEY=other"), std::string::npos);
}

TEST_F(SchoolSearch, OnePageOfFiftyAtMost) {
    // All 60 added schools match the query, but one page holds 50. With the test school in front
    // the result has 50 + 1 = 51 rows.
    for (int i = 0; i < 60; ++i)
        neis.addSchool({"테스트초" + std::to_string(i), std::to_string(i), "", ""});
    const auto found = SearchSchool("테스트초").value();
    EXPECT_EQ(found.size(), 51u);
    EXPECT_EQ(found[0].code, "marovinta_test");
}

TEST_F(SchoolSearch, BrokenAnswersFailOnlyWithoutTheTestSchool) {
    // An empty error means the search succeeds with the given number of rows. In "odd rows" the
    // bare 7 is dropped and the two objects are kept, which gives 2.
    struct Case {
        const char *what;
        const char *body;
        std::size_t rows;
        const char *error;
    };
    const Case cases[] = {
        {"not JSON", "<html>", 0, "NEIS 응답 파싱 실패"},
        {"key refused", R"({"RESULT":{"CODE":"ERROR-290"}})", 0, ""},
        {"one element", R"({"schoolInfo":[{"head":[]}]})", 0, ""},
        {"rows not a list", R"({"schoolInfo":[{},{"row":{}}]})", 0, ""},
        {"odd rows",
         R"({"schoolInfo":[{},{"row":[{"SCHUL_NM":"가"},7,{"SCHUL_NM":5,"SD_SCHUL_CODE":"c"}]}]})", 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        neis.answerWith(c.body);
        const auto plain = SearchSchool("가");
        // The same broken answer is no error for a query that the test school matches: its one row
        // is returned and the failure is dropped.
        if (*c.error != '\0') {
            EXPECT_EQ(plain.error().message, c.error);
            EXPECT_EQ(SearchSchool("테스트").value().size(), 1u);
        } else {
            EXPECT_EQ(plain.value().size(), c.rows);
        }
    }
    // The fake still gives the last body of the loop. Its second object has a number as the name,
    // which reads as empty text, while the code beside it is kept.
    const auto odd = SearchSchool("가").value();
    EXPECT_EQ(odd[1].name, "");
    EXPECT_EQ(odd[1].code, "c");
}

TEST(SchoolSearchUnreachable, NamesTheFailureButNeverTheKey) {
    ScopedEnv key("NEIS_API_KEY", "secret-key-123");
    // A port without a listener makes the connection fail at once with "connection refused", which
    // the message must name without the request's key.
    ScopedEnv at("NEIS_OPEN_API_BASE", "http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort()));
    const auto failed = SearchSchool("한빛");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("NEIS API 연결 실패: connection refused"));
    EXPECT_EQ(failed.error().message.find("secret-key-123"), std::string::npos);
    EXPECT_EQ(SearchSchool("maro").value().size(), 1u);
}

TEST(SchoolSearchHost, DefaultsToThePublicService) {
    // A value of blanks alone counts as not set, so the default address is used.
    ScopedEnv at("NEIS_OPEN_API_BASE", "  ");
    EXPECT_EQ(neisOpenApiBase(), "https://open.neis.go.kr");
}

} // namespace
} // namespace mv
