// Form templates shared through the school server, against the fake school server on 127.0.0.1.
#include <gtest/gtest.h>

#include "core/store/store_fixture.hpp"
#include "documents/templates/template_schema.hpp"
#include "documents/templates/templates.hpp"
#include "documents/templates/templates_sync.hpp"
#include "fakes/fake_school_server.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Shared by the templates here, so their content hashes differ by the text line in the body alone.
constexpr const char* kSchema = R"([{"type":"text","label":"성명","order":0}])";

// One text block with the given line, then the 성명 field. Equal lines give equal strings, which
// lets tests compare a stored body_json directly.
std::string body(const std::string& line) {
    return Json::array({{{"kind", "text"}, {"text", line}}, {{"kind", "field"}, {"label", "성명"}, {"ftype", "text"}}}).dump();
}

// A template as the server lists it. The hash is computed as for a local save, so an entry with
// the same line as a local template has the same hash, and a pull can match the two under
// different ids. The default version 3 stands apart from the 1 of a fresh save.
Json entry(const std::string& id, const std::string& title, const std::string& line, std::int64_t version = 3) {
    const std::string b = body(line);
    return {{"id", id},          {"title", title},     {"source_filename", "서버.hwpx"},
            {"schema_json", kSchema}, {"body_json", b}, {"content_hash", templates::computeTemplateHash(kSchema, b)},
            {"version", version}};
}

class TemplateSync : public test::StoreTest {
protected:
    // The account and routes are in place before the server starts. The app gets the address and
    // token afterwards, and a test that needs another mode or no token changes it from there.
    void SetUp() override {
        StoreTest::SetUp();
        school.addAccount({.email = "kim@school.kr", .password = "pw-1234"});
        school.install(server);
        server.start();
        app.setModeAndApiBase("school", server.baseUrl());
        app.setSession(server.baseUrl(), school.issueToken(), "");
    }
    // A push still running would use the server and school, which are destroyed right after this.
    void TearDown() override { app.backgroundJobs.waitAll(); }

    // An empty id creates a new template. The return value is the answer given before the push, so
    // its school_synced is old by the time this returns; use stored() for the state afterwards.
    LocalTemplate save(const std::string& id, const std::string& title, const std::string& line,
                       const std::string& source = "") {
        auto saved = SaveLocalTemplate(app, id, title, "양식.hwpx", kSchema, body(line), source);
        EXPECT_TRUE(saved) << saved.error().message;
        app.backgroundJobs.waitAll();  // the push started by the save
        // ASSERT cannot be used in a function that returns a value, so a failed save is reported
        // above and an empty template goes back.
        return saved ? saved->template_ : LocalTemplate{};
    }

    LocalTemplate stored(const std::string& id) {
        auto t = GetLocalTemplate(app, id);
        EXPECT_TRUE(t) << t.error().message;
        return t ? *t : LocalTemplate{};
    }

    // Method and path of the template requests in order of arrival. The prefix also takes in paths
    // with an id after it, as a deletion has.
    std::vector<std::string> templateCalls() {
        std::vector<std::string> calls;
        for (const auto& r : server.requests())
            if (r.path.starts_with("/api/core/templates")) calls.push_back(r.method + " " + r.path);
        return calls;
    }

    test::LoopbackServer server;
    test::FakeSchoolServer school;
};

TEST_F(TemplateSync, ASaveIsPushedWithTheTokenAndMarkedSynced) {
    const LocalTemplate saved = save("", "현장체험학습 신청서", "신청합니다");
    EXPECT_FALSE(saved.school_synced) << "the answer comes before the push";
    EXPECT_TRUE(stored(saved.id).school_synced);

    const auto requests = server.requests();
    // Exactly one call must have been made before back() is taken as the push.
    ASSERT_EQ(templateCalls(), (std::vector<std::string>{"POST /api/core/templates"}));
    const auto& push = requests.back();
    EXPECT_EQ(push.headers.at("Authorization"), "Bearer " + school.issuedTokens().front());
    EXPECT_EQ(push.headers.at("Content-Type"), "application/json");
    // Compared as parsed JSON, so key order does not matter. schema_json and body_json travel as
    // strings that hold JSON, not as nested values, and the local id is not sent.
    EXPECT_EQ(Json::parse(push.body), (Json{{"title", "현장체험학습 신청서"},
                                            {"source_filename", "양식.hwpx"},
                                            {"schema_json", kSchema},
                                            {"body_json", body("신청합니다")},
                                            {"content_hash", saved.content_hash},
                                            {"version", 1}}));
    ASSERT_EQ(school.templates().size(), 1u);
    // The id is the server's own, so the local row and the server's copy go by different ids.
    EXPECT_EQ(school.templates()[0]["id"], "tpl-1");
}

TEST_F(TemplateSync, RefusedPushesKeepTheTemplateUnsyncedWithTheServersWords) {
    const LocalTemplate saved = save("", "양식", "본문");
    // The push inside save() succeeded, so the mark is taken back by hand to see that a refused
    // push leaves it at 0.
    ASSERT_TRUE(db().run("UPDATE local_templates SET school_synced = 0 WHERE id = ?", saved.id));
    school.failNext("/api/core/templates", 500, "저장소 오류");
    EXPECT_EQ(PushTemplate(app, saved.id).error().message, "템플릿 동기화 실패(500): 저장소 오류");
    EXPECT_FALSE(stored(saved.id).school_synced);
    // An unknown id fails at the lookup, with other words than a refusal by the server.
    EXPECT_TRUE(PushTemplate(app, "no-such-id").error().message.starts_with("템플릿 조회 실패: "));

    // With the server stopped there is no status to report, and push and pull each have their own
    // text for that.
    server.stop();
    EXPECT_TRUE(PushTemplate(app, saved.id).error().message.starts_with("템플릿 동기화 서버 연결 실패: "));
    EXPECT_TRUE(PullTemplates(app).error().message.starts_with("템플릿 목록 서버 연결 실패: "));
}

TEST_F(TemplateSync, NothingIsSentInPersonalModeOrWithoutAToken) {
    app.setAppMode("personal");
    const LocalTemplate saved = save("", "개인 양식", "본문");
    EXPECT_TRUE(DeleteLocalTemplate(app, saved.id));
    app.backgroundJobs.waitAll();
    // Having nothing to do counts as success with 0 templates, not as an error.
    EXPECT_EQ(*PullTemplates(app), 0);
    EXPECT_TRUE(PushTemplate(app, saved.id));

    app.setAppMode("school");
    app.setAuthToken("");
    // Something a pull would bring in if it went out, so the 0 below means that no request was
    // made.
    school.addTemplate(entry("tpl-5", "서버 양식", "서버 본문"));
    save("", "토큰 없음", "본문");
    EXPECT_EQ(*PullTemplates(app), 0);
    // The request list was not cleared in between, so this covers personal mode and the missing
    // token together.
    EXPECT_EQ(templateCalls(), std::vector<std::string>{});
    // The personal form was deleted and tpl-5 never arrived, which leaves the one saved without a
    // token.
    EXPECT_EQ(count("local_templates"), 1);
}

TEST_F(TemplateSync, APullAddsNewTemplatesAndRenamesOnesItAlreadyHas) {
    // Pushed by the save, so the server already lists a copy of it under an id of its own.
    const LocalTemplate mine = save("", "내 신청서", "같은 본문", "/kept/mine.hwpx");
    ASSERT_TRUE(stored(mine.id).school_synced);
    school.addTemplate(entry("tpl-9", "학년 협의록", "협의 내용"));
    // An entry without an id is stored under its content hash.
    school.addTemplate(entry("", "이름 없는 양식", "해시로 저장"));
    // Same body line as mine, so the same hash, but with another id, title and version.
    Json same = entry("tpl-x", "학교 공용 신청서", "같은 본문", 8);
    school.addTemplate(same);

    auto pulled = PullTemplates(app);
    ASSERT_TRUE(pulled) << pulled.error().message;
    // Counts tpl-9 and the entry without an id. The rename of mine is not counted.
    EXPECT_EQ(*pulled, 2);

    const LocalTemplate added = stored("tpl-9");
    EXPECT_EQ(added.title, "학년 협의록");
    EXPECT_EQ(added.source_path, "");
    EXPECT_EQ(added.version, 3);
    EXPECT_TRUE(added.school_synced);
    EXPECT_EQ(added.body_json, body("협의 내용"));
    const std::string hashId = templates::computeTemplateHash(kSchema, body("해시로 저장"));
    EXPECT_EQ(stored(hashId).title, "이름 없는 양식");

    // A match by hash changes the title alone: the source path stays, and so does version 1
    // although the server offers 8.
    const LocalTemplate renamed = stored(mine.id);
    EXPECT_EQ(renamed.title, "학교 공용 신청서");
    EXPECT_EQ(renamed.source_path, "/kept/mine.hwpx");
    EXPECT_EQ(renamed.version, 1);
    EXPECT_EQ(count("local_templates"), 3);

    // Pulled again, a known id takes the server's content but keeps its own file name and version.
    school.addTemplate(entry("tpl-9", "학년 협의록 (수정)", "바뀐 내용", 4));
    // With this row gone the next pull adds it again, so the 2 is this one plus the changed tpl-9.
    ASSERT_TRUE(db().run("DELETE FROM local_templates WHERE id = ?", hashId));
    EXPECT_EQ(*PullTemplates(app), 2);
    EXPECT_EQ(stored("tpl-9").version, 3);
}

TEST_F(TemplateSync, APullNeverOverwritesAnUnsyncedEditItPushesIt) {
    school.addTemplate(entry("tpl-1", "회의록", "처음 본문"));
    // Starts from a synced copy at version 3, the default of entry().
    ASSERT_EQ(*PullTemplates(app), 1);

    // Edited here while the server was away: the push failed, the edit is unsynced.
    school.failNext("/api/core/templates", 503, "점검 중");
    // Saving under the known id raises the version from 3 to 4, and the refused push leaves the
    // edit unsynced.
    auto edited = SaveLocalTemplate(app, "tpl-1", "회의록", "", kSchema, body("고친 본문"), "");
    ASSERT_TRUE(edited);
    app.backgroundJobs.waitAll();
    ASSERT_FALSE(stored("tpl-1").school_synced);

    // Drops the earlier requests, so the list at the end shows what the pull itself sends.
    server.clearRequests();
    auto pulled = PullTemplates(app);
    ASSERT_TRUE(pulled) << pulled.error().message;
    // Nothing was taken from the server, although it lists tpl-1 with the older text.
    EXPECT_EQ(*pulled, 0);
    const LocalTemplate kept = stored("tpl-1");
    EXPECT_EQ(kept.body_json, body("고친 본문"));
    EXPECT_EQ(kept.version, 4) << "one more than the pulled version";
    EXPECT_TRUE(kept.school_synced) << "pushed during the pull";
    EXPECT_EQ(templateCalls(), (std::vector<std::string>{"GET /api/core/templates", "POST /api/core/templates"}));
}

// The counterpart of the rename above: a synced row takes the server's title on a hash match, an
// unsynced one keeps its own and is sent up.
TEST_F(TemplateSync, AnUnsyncedTemplateWhoseContentTheServerListsKeepsItsTitleAndIsPushed) {
    const LocalTemplate local = save("", "내 제목", "공유 본문");
    // Undoes the mark set by the push in save(), as if that push had failed.
    ASSERT_TRUE(db().run("UPDATE local_templates SET school_synced = 0 WHERE id = ?", local.id));
    school.addTemplate(entry("tpl-7", "서버 제목", "공유 본문"));
    server.clearRequests();
    EXPECT_EQ(*PullTemplates(app), 0);
    EXPECT_EQ(stored(local.id).title, "내 제목");
    EXPECT_TRUE(stored(local.id).school_synced);
    EXPECT_EQ(templateCalls(), (std::vector<std::string>{"GET /api/core/templates", "POST /api/core/templates"}));
}

TEST_F(TemplateSync, PullErrorsNameTheStatusAndTheBody) {
    school.failNext("/api/core/templates", 500, "서버 내부 오류");
    EXPECT_EQ(PullTemplates(app).error().message, "템플릿 목록 조회 실패(500): 서버 내부 오류");
    // An object in place of the list, a numeric id, a version given as text, and no JSON. All come
    // with status 200, so they reach the parser, and one bad entry fails the whole pull.
    for (const char* bad : {R"({"templates": []})", R"([{"id": 7}])", R"([{"id": "a", "version": "2"}])", "not json"}) {
        school.failNext("/api/core/templates", 200, bad);
        EXPECT_TRUE(PullTemplates(app).error().message.starts_with("템플릿 목록 파싱 실패: ")) << bad;
    }
    // A null body is read as an empty list, unlike the shapes above.
    school.failNext("/api/core/templates", 200, "null");
    EXPECT_EQ(*PullTemplates(app), 0);
    app.secureDB.reset();
    EXPECT_EQ(PullTemplates(app).error().message, "로컬 DB 미초기화");
}

TEST_F(TemplateSync, ADeletionIsPassedOnByIdAsOnePathSegment) {
    school.addTemplate(entry("tpl-3", "지울 양식", "본문"));
    ASSERT_EQ(*PullTemplates(app), 1);
    ASSERT_TRUE(DeleteLocalTemplate(app, "tpl-3"));
    app.backgroundJobs.waitAll();
    EXPECT_EQ(count("local_templates"), 0);
    EXPECT_TRUE(school.templates().empty());

    server.clearRequests();
    // Unescaped, the slash would split the id into two segments and the question mark would start
    // a query, so another resource would be addressed.
    ASSERT_TRUE(deleteRemoteTemplate(app, "a/b c?"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_EQ(requests[0].query, "") << "the id stays in the path";
    // The status is not examined (404 here); only a transport failure is an error.
    server.stop();
    EXPECT_FALSE(deleteRemoteTemplate(app, "tpl-3"));
}

}  // namespace
}  // namespace mv
