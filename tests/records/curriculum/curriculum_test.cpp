// The curriculum pull against a fake sync service and the queries on what it stored: rows are added
// and replaced, never deleted, and a failed pull of any kind leaves the earlier rows as they were.
#include "records/curriculum/curriculum.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "fakes/fake_curriculum.hpp"
#include "fakes/fake_sync_service.hpp"
#include "fakes/loopback_server.hpp"
#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "rpc/op_registry.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;

// Each test gets its own store and its own loopback service, and the code under test finds that
// service through FORCE_SYNC_URL.
class Curriculum : public test::RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        // The routes are added before serving starts, and the address is published last, when
        // there is a server to answer on it.
        test::addSyncServiceRoutes(server, script);
        test::startServing(server);
        setenv("FORCE_SYNC_URL", server.baseUrl().c_str(), 1);
    }
    // The environment belongs to the whole process, so a value left behind would send later tests
    // to a server that is gone.
    void TearDown() override { unsetenv("FORCE_SYNC_URL"); }

    // The scripted answer stays in place until it is replaced, so a test can pull twice on one
    // reply.
    void reply(const char* path, int status, Json body) { script.script(path, {status, body.dump(), {}}); }

    std::set<std::string> codes(const std::vector<CurriculumStandard>& list) {
        std::set<std::string> out;
        for (const auto& standard : list) out.insert(standard.achievement_code);
        return out;
    }

    // Declared before the server so that it is destroyed after it: the running routes answer from
    // this script, which tests change while the server is up.
    test::FakeSyncScript script;
    test::LoopbackServer server;
};

// A null version leaves the key out, while an empty string sends the key with an empty value. The
// pull has to treat both alike, so tests need to be able to build either.
Json standard(const char* code, const char* version, const char* content, const char* subject = "국어",
              const char* band = "초등학교") {
    Json s{{"achievement_code", code}, {"subject", subject}, {"grade_band", band}, {"area_name", "읽기"},
           {"content", content}};
    if (version != nullptr) s["version"] = version;
    return s;
}

TEST_F(Curriculum, PullsTheServicesListsAndAnswersQueriesBySubjectAndGradeBand) {
    // The expected numbers come from the fake's own data, so extending that data does not break
    // the message checks.
    const std::size_t standards = test::fakeCurriculumStandards().size();
    const std::size_t levels = test::fakeCurriculumLevels().size();
    EXPECT_EQ(SyncCurriculumStandardsFromServer(app), "성취기준 " + std::to_string(standards) + "건 동기화 완료");
    EXPECT_EQ(SyncCurriculumLevelsFromServer(app), "평가기준 " + std::to_string(levels) + "건 동기화 완료");
    EXPECT_GT(standards, 200u) << "the fake's data set is a realistic size";
    const auto sent = server.requests();
    // Two pulls make exactly two requests, so each list arrives in a single reply without paging.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/api/sync/curriculum/standards");
    EXPECT_EQ(sent[0].headers.count("Authorization"), 0u);

    // An empty filter matches everything. Subject and grade band are independent, so either can be
    // left empty alone.
    EXPECT_EQ(GetCurriculumStandards(app, "", "").size(), standards);
    const auto korean = GetCurriculumStandards(app, "국어", "초등학교");
    ASSERT_FALSE(korean.empty());
    for (const auto& s : korean) {
        EXPECT_EQ(s.subject, "국어");
        EXPECT_EQ(s.grade_band, "초등학교");
        EXPECT_EQ(s.version_id, "2022");
    }
    EXPECT_TRUE(codes(korean).contains("4국01-01"));
    EXPECT_FALSE(codes(korean).contains("9국03-01")) << "a middle-school standard";
    EXPECT_TRUE(codes(GetCurriculumStandards(app, "국어", "")).contains("9국03-01"));
    for (const auto& s : GetCurriculumStandards(app, "", "중학교")) EXPECT_EQ(s.grade_band, "중학교");
    EXPECT_TRUE(GetCurriculumStandards(app, "국어 ", "").empty()) << "equality, not likeness";

    const auto found = GetAchievementLevels(app, "4국01-01", "2022");
    // The levels come back in the order A to E: index 0 gives 'A' and index 4 gives 'E'.
    ASSERT_EQ(found.size(), 5u);
    for (std::size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i].level, std::string(1, char('A' + i)));

    const auto versions = GetCurriculumVersions(app);
    // No versions are pulled separately. This row is a by-product of storing the standards, which
    // is why its source and revision are filled with fixed values.
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].id, "2022");
    EXPECT_EQ(versions[0].revision, "2022");
    EXPECT_EQ(versions[0].source_url, "sync-server");
    EXPECT_EQ(versions[0].applies_grade_years, "");
    // The time must have seconds and a zone, either Z or an offset such as +09:00.
    EXPECT_TRUE(std::regex_match(versions[0].created_at,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
        << versions[0].created_at;
}

TEST_F(Curriculum, ElementsWithoutVersionOrContentAndRepeatedPulls) {
    // Six elements go in and four are stored: A-4 has no content and the fifth has no code, so
    // both are skipped without failing the pull. A-5 shows that other missing fields and unknown
    // keys are accepted.
    reply(kCurriculumStandardsPath, 200,
          Json{standard("A-1", nullptr, "버전 없는 기준"), standard("A-2", "", "빈 버전"),
               standard("A-3", "2015", "옛 기준"), standard("A-4", "2022", ""), standard("", "2022", "코드 없음"),
               {{"achievement_code", "A-5"}, {"content", "다른 칸 없음"}, {"extra", 1}}});
    EXPECT_EQ(SyncCurriculumStandardsFromServer(app), "성취기준 4건 동기화 완료");
    // The second pull reports four again because the message counts elements written, not new
    // rows. The row count below stays at four.
    EXPECT_EQ(SyncCurriculumStandardsFromServer(app), "성취기준 4건 동기화 완료");
    EXPECT_EQ(count("local_curriculum_standards"), 4);
    // A standard without a version, or with an empty one, is filed under 2022.
    EXPECT_EQ(stored("SELECT version_id FROM local_curriculum_standards WHERE achievement_code = ?", "A-1"), "2022");
    EXPECT_EQ(stored("SELECT version_id FROM local_curriculum_standards WHERE achievement_code = ?", "A-2"), "2022");
    // One row for 2015 and one for 2022, however many standards share a version.
    EXPECT_EQ(count("local_curriculum_versions"), 2);

    // A later reply replaces the rows it names and leaves the others.
    reply(kCurriculumStandardsPath, 200, Json{standard("A-1", "2022", "고친 기준")});
    EXPECT_EQ(SyncCurriculumStandardsFromServer(app), "성취기준 1건 동기화 완료");
    EXPECT_EQ(stored("SELECT content FROM local_curriculum_standards WHERE achievement_code = ?", "A-1"), "고친 기준");
    // A-1 was first stored without a version and now arrives with "2022". Both lead to the same
    // row, so the count does not grow.
    EXPECT_EQ(count("local_curriculum_standards"), 4);

    reply(kCurriculumStandardsPath, 200, Json::array());
    // An empty list is a successful pull of nothing, not an order to clear the table.
    EXPECT_EQ(SyncCurriculumStandardsFromServer(app), "성취기준 0건 동기화 완료");
    EXPECT_EQ(count("local_curriculum_standards"), 4);
}

TEST_F(Curriculum, LevelsNeedCodeLevelAndDescriptorAndNoStandard) {
    reply(kCurriculumLevelsPath, 200,
          Json{{{"achievement_code", "X-1"}, {"level", "B"}, {"descriptor", "보통"}},
               {{"achievement_code", "X-1"}, {"version", "2022"}, {"level", "A"}, {"descriptor", "잘함"}},
               {{"achievement_code", "X-1"}, {"version", "2015"}, {"level", "A"}, {"descriptor", "옛 기준"}},
               {{"achievement_code", "X-1"}, {"level", "C"}, {"descriptor", ""}},
               {{"achievement_code", "X-1"}, {"level", ""}, {"descriptor", "수준 없음"}}});
    // Of five elements, the one with an empty descriptor and the one with an empty level are
    // skipped, which leaves three.
    EXPECT_EQ(SyncCurriculumLevelsFromServer(app), "평가기준 3건 동기화 완료");
    EXPECT_EQ(count("local_curriculum_versions"), 0) << "levels write no version row";
    const auto of2022 = GetAchievementLevels(app, "X-1", "2022");
    // B was sent first and without a version. It is found under 2022, and A comes before it
    // because the answer is ordered by level.
    ASSERT_EQ(of2022.size(), 2u);
    EXPECT_EQ(of2022[0].level, "A");
    EXPECT_EQ(of2022[1].descriptor, "보통");
    // An empty version means all versions, so the 2015 row is included here.
    EXPECT_EQ(GetAchievementLevels(app, "X-1", "").size(), 3u);
    EXPECT_TRUE(GetAchievementLevels(app, "X-2", "").empty());
}

TEST_F(Curriculum, AFailedPullKeepsTheEarlierRowsAndSaysWhy) {
    // Real rows must be in place first, otherwise the unchanged counts below would prove nothing.
    ASSERT_EQ(SyncCurriculumStandardsFromServer(app).find("동기화 완료") != std::string::npos, true);
    ASSERT_EQ(SyncCurriculumLevelsFromServer(app).find("동기화 완료") != std::string::npos, true);
    const auto before = count("local_curriculum_standards");
    const auto levelsBefore = count("local_curriculum_achievement_levels");

    struct Case {
        int status;
        std::string body;
        std::string message;  // the start of the message
    };
    // The fifth body starts with a usable element and ends with a bare 3. The whole reply must be
    // refused, because storing Z-1 before reaching the 3 would raise the count.
    const Case cases[] = {
        {404, R"({"error":"not found"})", "서버 응답 오류 404"},
        {500, "", "서버 응답 오류 500"},
        {200, "<html>점검 중</html>", "응답 파싱 실패: "},
        {200, R"({"items":[]})", "응답 파싱 실패: "},
        {200, R"([{"achievement_code":"Z-1","content":"한 개"}, 3])", "응답 파싱 실패: "},
        {200, R"([{"achievement_code":12,"content":"숫자 코드"}])", "응답 파싱 실패: "},
        {200, R"([{"achievement_code":"Z-1","content":"끊긴)", "응답 파싱 실패: "},
    };
    for (const Case& c : cases) {
        for (const char* path : {kCurriculumStandardsPath, kCurriculumLevelsPath}) {
            // The body is scripted raw instead of through reply(), because several of these texts
            // are not valid JSON.
            script.script(path, {c.status, c.body, {}});
            // One side is turned into a std::string so that the texts are compared. Two const char
            // pointers would be compared by address.
            const std::string message = path == std::string(kCurriculumStandardsPath)
                                            ? SyncCurriculumStandardsFromServer(app)
                                            : SyncCurriculumLevelsFromServer(app);
            EXPECT_TRUE(message.starts_with(c.message)) << c.body << " → " << message;
        }
        EXPECT_EQ(count("local_curriculum_standards"), before) << c.body;
        EXPECT_EQ(count("local_curriculum_achievement_levels"), levelsBefore) << c.body;
    }
    // Equal counts would not reveal a row that was overwritten, so the content of one is checked
    // as well.
    EXPECT_EQ(stored("SELECT content FROM local_curriculum_standards WHERE achievement_code = ?", "4국01-01"),
              "대화의 즐거움을 알고 상대를 존중하며 대화를 나눈다.");
}

TEST_F(Curriculum, ABodyCutOffOrOverTheLimitIsAReadFailure) {
    ASSERT_NE(SyncCurriculumStandardsFromServer(app).find("동기화 완료"), std::string::npos);
    const auto before = count("local_curriculum_standards");

    // A service that announces more than it sends, then hangs up.
    test::LoopbackServer cut;
    cut.http().Get(kCurriculumStandardsPath, [](const httplib::Request&, httplib::Response& res) {
        // The reply announces 100000 bytes. The first call, at offset 0, writes a short fragment,
        // and the next call sees a larger offset and returns false, which makes httplib drop the
        // connection.
        res.set_content_provider(100000, "application/json", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset > 0) return false;
            const std::string start = R"([{"achievement_code":"Z-1","version":"2022","content":"잘린)";
            sink.write(start.data(), start.size());
            return true;
        });
    });
    test::startServing(cut);
    setenv("FORCE_SYNC_URL", cut.baseUrl().c_str(), 1);
    // The cut is reported as a read failure, not a parse failure, so the fragment is never taken
    // for a complete body.
    EXPECT_TRUE(SyncCurriculumStandardsFromServer(app).starts_with("응답 읽기 실패: "));
    EXPECT_EQ(count("local_curriculum_standards"), before);

    // The address is looked up again on each pull, so setting the variable is enough to return to
    // the fixture's server.
    setenv("FORCE_SYNC_URL", server.baseUrl().c_str(), 1);
    std::string huge = "[";
    // With the two brackets the body is two bytes over the limit. It is otherwise a valid empty
    // array, so nothing but its size can cause the refusal.
    huge.append(kCurriculumReplyLimit, ' ');
    huge += "]";
    script.script(kCurriculumStandardsPath, {200, std::move(huge), {}});
    EXPECT_EQ(SyncCurriculumStandardsFromServer(app), "응답 읽기 실패: 응답이 64MiB를 넘습니다");
    EXPECT_EQ(count("local_curriculum_standards"), before);
}

TEST_F(Curriculum, NoServiceOrNoStoreIsReportedNotThrown) {
    // Nothing listens on this port, so the connection itself fails. setenv copies the text, so the
    // temporary string may end with the statement.
    setenv("FORCE_SYNC_URL", ("http://127.0.0.1:" + std::to_string(test::unusedLoopbackPort())).c_str(), 1);
    EXPECT_TRUE(SyncCurriculumStandardsFromServer(app).starts_with("서버 연결 실패(오프라인일 수 있음): "));
    EXPECT_TRUE(SyncCurriculumLevelsFromServer(app).starts_with("서버 연결 실패(오프라인일 수 있음): "));

    App closed;
    // The address still leads nowhere, yet the message is about the store, so the store is checked
    // before any connection is tried.
    EXPECT_EQ(SyncCurriculumStandardsFromServer(closed), "로컬 DB 미초기화");
    EXPECT_EQ(SyncCurriculumLevelsFromServer(closed), "로컬 DB 미초기화");
    // Queries have no way to report an error, so a closed store looks the same as an empty one.
    EXPECT_TRUE(GetCurriculumStandards(closed, "", "").empty());
    EXPECT_TRUE(GetAchievementLevels(closed, "4국01-01", "").empty());
    EXPECT_TRUE(GetCurriculumVersions(closed).empty());
}

TEST_F(Curriculum, VersionsComeNewestFirstAndOperationsAnswerLists) {
    // The older version goes in first, so the order expected below cannot come from insertion
    // order.
    ASSERT_TRUE(db().run("INSERT INTO local_curriculum_versions (id, revision, applies_grade_years, created_at) "
                         "VALUES ('2015', '2015 개정', '', '2016-03-01T00:00:00+09:00')"));
    ASSERT_TRUE(db().run("INSERT INTO local_curriculum_versions (id, revision, applies_grade_years, created_at) "
                         "VALUES ('2022', '2022', '', '2026-03-01T00:00:00+09:00')"));
    OpRegistry ops;
    registerRecordOps(ops, app);
    const Json versions = ops.invoke("GetCurriculumVersions", Json::array()).value();
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].at("id"), "2022");
    // The inserts leave notice_date out, and the operation still answers it as an empty text
    // rather than null or a missing key.
    EXPECT_EQ(versions[1].at("notice_date"), "");

    EXPECT_EQ(ops.invoke("SyncCurriculumStandardsFromServer", Json::array()).value().get<std::string>().find("동기화 완료") !=
                  std::string::npos,
              true);
    // Arguments are passed as a JSON array in parameter order. Two plain strings in braces make an
    // array here, not a key and value pair.
    const Json listed = ops.invoke("GetCurriculumStandards", Json{"수학", "초등학교"}).value();
    ASSERT_TRUE(listed.is_array());
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed[0].size(), 6u);
    EXPECT_EQ(listed[0].at("subject"), "수학");
    // An unknown code gives an empty list, not an error.
    EXPECT_TRUE(ops.invoke("GetAchievementLevels", Json{"없음", ""}).value().empty());
}

}  // namespace
}  // namespace mv
