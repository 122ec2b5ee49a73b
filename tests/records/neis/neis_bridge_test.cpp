// The NEIS bridge as its clients meet it: a real server on an ephemeral loopback port over a real store.
#include "records/neis/neis_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include <httplib.h>

#include "core/store/settings.hpp"
#include "records/curriculum/curriculum_eval.hpp"
#include "records/neis/neis_drafts.hpp"
#include "records/notes/opinion.hpp"
#include "records/records_fixture.hpp"
#include "support/raw_socket.hpp"

namespace mv {
namespace {

using test::RecordsTest;

constexpr const char* kInterfaceOrigin = "http://127.0.0.1:4711";

// Each test gets its own store from RecordsTest plus a bridge server running on a second thread. A
// test may stop that server and start another in its place, for example over a different App or
// with kept answers switched off. host(), get() and options() read the port from the current
// server, so they need one to be running.
class NeisBridge : public RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        // Both loopback spellings are listed because an origin is matched by its text: a page
        // opened through localhost sends a different Origin than one opened through 127.0.0.1.
        app.interfaceOrigins = {kInterfaceOrigin, "http://localhost:4711"};
        startServer(app);
    }
    void TearDown() override { stopServer(); }

    // Port 0 lets the system choose a free port. Binding happens on the test's own thread, so a
    // failure is reported here and the port is known before run() begins. A running server must go
    // through stopServer() first, because assigning over a joinable std::thread terminates the
    // process.
    void startServer(App& served, bool cacheAnswers = true) {
        server = std::make_unique<NeisBridgeServer>(served, NeisBridgeOptions{.port = 0, .cacheAnswers = cacheAnswers});
        const auto bound = server->bind();
        ASSERT_TRUE(bound) << bound.error().message;
        thread = std::thread([this] { (void)server->run(); });
    }
    // The order matters: stop() makes run() return, join() waits until the thread has left the
    // server, and only then is the object destroyed. With no server the call does nothing, so
    // TearDown may follow a test that has already stopped its own.
    void stopServer() {
        if (!server) return;
        server->stop();
        thread.join();
        server.reset();
    }

    // The Host value the bridge accepts. It is built on each call because every started server may
    // have another port.
    std::string host() const { return "localhost:" + std::to_string(server->port()); }

    // Opens a new connection for each call and shares no client, which lets several threads call
    // it at once. A Host given by the caller is kept, so tests can send forged ones.
    httplib::Result get(const std::string& query, httplib::Headers headers = {}) {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(5, 0);
        // httplib::Headers is a multimap, so adding without this check would send two Host fields
        // instead of replacing the caller's.
        if (!headers.contains("Host")) headers.emplace("Host", host());
        return c.Get(std::string(kNeisBridgePath) + query, headers);
    }

    // Adds the Host field unconditionally, so callers must not pass one of their own.
    httplib::Result options(httplib::Headers headers) {
        httplib::Client c("127.0.0.1", server->port());
        c.set_read_timeout(5, 0);
        headers.emplace("Host", host());
        return c.Options(kNeisBridgePath, headers);
    }

    // The answer as (number, name, text) triples; null stays null.
    nlohmann::json records(const std::string& query) {
        auto res = get(query);
        // A JSON string equals none of the expected lists or null, so a lost connection shows up
        // as a failed comparison in the test.
        if (!res) return "no answer";
        // These are EXPECT and not ASSERT because a fatal gtest assertion can only stand in a
        // function that returns void.
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
        EXPECT_TRUE(res->body.ends_with("\n"));
        // With exceptions off, a malformed body parses to a discarded value. That value equals
        // nothing, so the caller's comparison fails without a throw.
        return nlohmann::json::parse(res->body, nullptr, false);
    }

    // The meaning of f1 to f4 depends on the item type: a volunteer item has its hours in f2 and
    // its place in f3, an award its prize in f2 and its date in f4. The caller gives createdAt so
    // that a test decides the order of the items.
    void addItem(const std::string& student, const std::string& type, const std::string& f1, const std::string& f2,
                 const std::string& f3, const std::string& f4, const std::string& createdAt) {
        // The counter runs on across all tests of the process, which keeps the ids unique within
        // each store.
        static int n = 0;
        ASSERT_TRUE(db().run("INSERT INTO local_record_items (id, student_id, item_type, f1, f2, f3, f4, created_at) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                             "item" + std::to_string(++n), student, type, f1, f2, f3, f4, createdAt));
    }

    // Writes the row as the store holds it: evaluation type and feedback encrypted, the subject in
    // clear. Several rows for one student and subject are allowed and give one record each.
    void addEvaluation(const std::string& student, const std::string& subject, const std::string& feedback) {
        static int n = 0;
        ASSERT_TRUE(db().run("INSERT INTO local_curriculum (id, student_id, subject, evaluation_type, score, feedback) "
                             "VALUES (?, ?, ?, ?, 90, ?)",
                             "eval" + std::to_string(++n), student, subject, securecrypto::Encrypt("수행").value(),
                             securecrypto::Encrypt(feedback).value()));
    }

    std::unique_ptr<NeisBridgeServer> server;
    std::thread thread;
};

// Builds one expected record. Key order does not matter here, because nlohmann::json compares
// objects by their content.
nlohmann::json rec(int number, const std::string& name, const std::string& text) {
    return {{"number", number}, {"name", name}, {"text", text}};
}

TEST_F(NeisBridge, ServesEachRecordTypeFromItsSource) {
    // Student 2 is added before student 1, so an answer in insertion order would fail; the
    // expected lists run by student number.
    addStudent("s2", 2, "이둘");
    addStudent("s1", 1, "김하나");
    addStudent("s3", 3, "박셋");
    ASSERT_TRUE(SaveOpinionRecord(app, "s2", "둘의 행동특성"));
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "하나의 행동특성"));
    addEvaluation("s1", "국어", "국어 세특 1");
    addEvaluation("s1", "국어", "국어 세특 2");
    addEvaluation("s2", "수학", "수학 세특");
    // The two items of s2 end up in one record, joined by a line break in the order of their
    // times. An empty f2 or f3 leaves out its part of the line together with the space or brackets
    // around it.
    addItem("s2", "volunteer", "환경정화", "4시간", "구청", "", "2026-03-01 09:00:00");
    addItem("s2", "volunteer", "도서관 정리", "", "시립도서관", "", "2026-03-02 09:00:00");
    addItem("s1", "volunteer", "급식 도우미", "2시간", "", "", "2026-03-05 09:00:00");
    addItem("s1", "volunteer", "   ", "1시간", "", "", "2026-03-01 08:00:00");  // no name: left out
    addItem("s3", "award", "교내 과학탐구대회", "금상", "", "2026.05.10.", "2026-05-10 10:00:00");
    addItem("s3", "cert", "워드프로세서", "", "대한상공회의소", "", "2026-05-10 10:00:00");
    // The term in f3 is stored but does not appear in the expected text, which has only the title
    // and the author.
    addItem("s1", "reading", "어린왕자", "생텍쥐페리", "1학기", "", "2026-04-01 10:00:00");
    ASSERT_TRUE(SaveNeisDraft(app, "s3", "autonomy", "", "셋 자율"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "autonomy", "", "하나 자율"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "freesem", "진로탐색", "하나 진로"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "freesem", "예술체육", "하나 예체"));
    // s2 has feedback only for 수학, so this adopted text is the sole reason s2 appears in the 국어
    // answer.
    ASSERT_TRUE(SaveNeisDraft(app, "s2", "subject", "국어", "둘의 국어 채택본"));

    const nlohmann::json null = nullptr;
    struct Case {
        const char* query;
        nlohmann::json expected;
    };
    // The cases fix how the query is read. A missing or empty type means behavior, which ignores
    // the area. For a subject, the subject parameter wins over area, an empty one falls back to
    // area, and the first of two subject parameters counts. Type names are case-sensitive.
    // Whatever finds no text, a subject request naming no subject included, answers null and not
    // an error.
    const Case cases[] = {
        {"", {rec(1, "김하나", "하나의 행동특성"), rec(2, "이둘", "둘의 행동특성")}},
        {"?type=", {rec(1, "김하나", "하나의 행동특성"), rec(2, "이둘", "둘의 행동특성")}},
        {"?type=behavior&area=국어", {rec(1, "김하나", "하나의 행동특성"), rec(2, "이둘", "둘의 행동특성")}},
        {"?type=subject&subject=국어&area=수학",
         {rec(1, "김하나", "국어 세특 1"), rec(1, "김하나", "국어 세특 2"), rec(2, "이둘", "둘의 국어 채택본")}},
        {"?type=subject&area=수학", {rec(2, "이둘", "수학 세특")}},
        {"?type=subject&subject=&area=수학", {rec(2, "이둘", "수학 세특")}},
        {"?type=subject&subject=수학&subject=국어", {rec(2, "이둘", "수학 세특")}},
        {"?type=subject", null},
        {"?type=subject&area=과학", null},
        {"?type=volunteer",
         {rec(1, "김하나", "급식 도우미 2시간"), rec(2, "이둘", "환경정화 4시간 (구청)\n도서관 정리 (시립도서관)")}},
        {"?type=award", {rec(3, "박셋", "교내 과학탐구대회(금상, 2026.05.10.)")}},
        {"?type=cert", {rec(3, "박셋", "워드프로세서(대한상공회의소)")}},
        {"?type=reading", {rec(1, "김하나", "어린왕자(생텍쥐페리)")}},
        {"?type=autonomy", {rec(1, "김하나", "하나 자율"), rec(3, "박셋", "셋 자율")}},
        {"?type=autonomy&area=없는영역", null},
        {"?type=freesem&area=진로탐색", {rec(1, "김하나", "하나 진로")}},
        {"?type=Behavior", null},
        {"?type=career", null},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(records(c.query), c.expected);
    }
    // Without an area a draft type gives every area, so a student may come once per area.
    const auto freesem = records("?type=freesem");
    // Both records belong to student 1, one for each area. Only the numbers are checked, so the
    // order of the two areas stays open.
    ASSERT_EQ(freesem.size(), 2u);
    EXPECT_EQ(freesem[0].at("number"), 1);
    EXPECT_EQ(freesem[1].at("number"), 1);
}

// A text adopted for a subject replaces that student's evaluation feedback of the subject, and only
// that student's and only that subject's; blank adopted texts and other areas do not count.
TEST_F(NeisBridge, SubjectServesTheAdoptedTextElseTheFeedback) {
    addStudent("s1", 1, "김하나");
    addStudent("s2", 2, "이둘");
    addStudent("s3", 3, "박셋");
    addStudent("s4", 3, "최셋", 2);  // another class, the same number
    addEvaluation("s1", "국어", "하나 피드백");
    addEvaluation("s2", "국어", "둘 피드백 1");
    addEvaluation("s2", "국어", "둘 피드백 2");
    addEvaluation("s4", "국어", "최셋 피드백");
    // Taken before any text is adopted, as the bytes to compare with once the adopted texts are
    // deleted again.
    const auto before = get("?type=subject&area=국어");
    ASSERT_TRUE(before);

    // s2 has two feedback rows, and this one text takes the place of both: the expected list below
    // has a single record for 이둘.
    ASSERT_TRUE(SaveNeisDraft(app, "s2", "subject", "국어", "둘의 국어 채택본"));
    // s3 has no evaluation at all and is still served, so an adopted text does not need feedback
    // to replace.
    ASSERT_TRUE(SaveNeisDraft(app, "s3", "subject", "국어", "셋의 국어 채택본"));
    // Two spaces count as no text, so s1 keeps the feedback for 국어.
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "subject", "국어", "  "));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "subject", "수학", "하나의 수학 채택본"));
    ASSERT_TRUE(SaveNeisDraft(app, "s4", "behavior", "", "최셋 행동"));
    // 최셋 and 박셋 both have number 3. The one with feedback comes before the one who has only an
    // adopted text, although 박셋 was added first.
    EXPECT_EQ(records("?type=subject&area=국어"),
              nlohmann::json({rec(1, "김하나", "하나 피드백"), rec(2, "이둘", "둘의 국어 채택본"),
                              rec(3, "최셋", "최셋 피드백"), rec(3, "박셋", "셋의 국어 채택본")}));
    EXPECT_EQ(records("?type=subject&area=수학"), nlohmann::json({rec(1, "김하나", "하나의 수학 채택본")}));

    // Adopting again replaces the text at the next request.
    ASSERT_TRUE(SaveNeisDraft(app, "s2", "subject", "국어", "둘의 새 채택본"));
    EXPECT_EQ(records("?type=subject&area=국어")[1], rec(2, "이둘", "둘의 새 채택본"));

    // Without any adopted text of the subject the answer is byte for byte the feedback answer.
    ASSERT_TRUE(db().run("DELETE FROM local_neis_drafts WHERE record_type = 'subject' AND area = '국어'"));
    const auto after = get("?type=subject&area=국어");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, before->body);
}

// A behaviour text adopted on a record screen keeps the earlier opinion in the history and becomes the
// current opinion, which the bridge serves at once, also after an answer of the type was kept.
TEST_F(NeisBridge, AdoptedBehaviourTextIsServedAtTheNextRequest) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "예전 의견임."));
    // Besides checking the first opinion, this request gives the bridge an answer to keep, so the
    // later one shows that the adopted text displaces it.
    EXPECT_EQ(records("?type=behavior"), nlohmann::json({rec(1, "김하나", "예전 의견임.")}));
    // The history entry is written by its own call before the new opinion is saved, while the old
    // text is still the current one.
    ASSERT_TRUE(SaveOpinionHistory(app, "s1", "예전 의견임."));
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "근거를 바탕으로 채택한 의견임."));
    EXPECT_EQ(records("?type=behavior"), nlohmann::json({rec(1, "김하나", "근거를 바탕으로 채택한 의견임.")}));
    const auto history = GetOpinionHistories(app, "s1");
    // Exactly one entry: the two SaveOpinionRecord calls add none of their own to the history.
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].content, "예전 의견임.");
}

TEST_F(NeisBridge, InactiveStudentsAreNeverServed) {
    addStudent("s1", 1, "김하나");
    addStudent("s2", 2, "이둘", 1, /*active=*/false);
    // Both students get the same kinds of data, one text for each of the four sources queried
    // below, so only the active flag can explain who is missing.
    for (const char* id : {"s1", "s2"}) {
        ASSERT_TRUE(SaveOpinionRecord(app, id, std::string(id) + " 의견"));
        ASSERT_TRUE(SaveNeisDraft(app, id, "club", "", std::string(id) + " 동아리"));
        addEvaluation(id, "국어", std::string(id) + " 국어");
        addItem(id, "award", std::string(id) + " 상", "", "", "", "2026-01-01 00:00:00");
    }
    for (const char* query : {"?type=behavior", "?type=club", "?type=subject&area=국어", "?type=award"}) {
        SCOPED_TRACE(query);
        const auto list = records(query);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].at("name"), "김하나");
    }
    // A student with no text at all is not listed; with nothing to serve the answer is null.
    ASSERT_TRUE(db().run("UPDATE local_students SET is_active = 0"));
    EXPECT_EQ(records("?type=behavior"), nullptr);
}

// The assessment records screen saves the feedback in one of two forms; NEIS gets it exactly as saved,
// and a record deleted there is gone from the next answer.
TEST_F(NeisBridge, ServesEvaluationFeedbackAsTheRecordsScreenSavesIt) {
    addStudent("s2", 2, "이둘");
    addStudent("s1", 1, "김하나");
    // The first form marks its parts with bracketed headings, the second is running prose. Neither
    // the brackets nor the headings may be changed or split on the way to the answer.
    const std::string separate = "[성취수준] 글의 중심 생각을 파악함. [특이사항] 요약한 내용을 또박또박 발표함.";
    const std::string blend = "글을 읽고 핵심을 간추려 자연스럽게 설명함.";
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s2", "국어", "요약하기", "", "중", 89, separate));
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s1", "국어", "시 감상", "", "", 95, blend));
    // Markup characters are escaped in the body, but parsing the JSON gives them back, so the
    // comparison sees the text as it was saved.
    ASSERT_TRUE(SaveCurriculumEvaluation(app, "s1", "수학", "계산", "", "하", 60, "수학 <기록> & 메모"));
    EXPECT_EQ(records("?type=subject&subject=국어"), nlohmann::json({rec(1, "김하나", blend), rec(2, "이둘", separate)}));
    EXPECT_EQ(records("?type=subject&subject=수학"), nlohmann::json({rec(1, "김하나", "수학 <기록> & 메모")}));

    const auto saved = GetCurriculumEvaluations(app);
    // The id is found by searching for the evaluation type, which just one of the three saved
    // records has.
    const auto it = std::ranges::find(saved, std::string("요약하기"), &EvalRecord::evaluation_type);
    ASSERT_NE(it, saved.end());
    EXPECT_EQ(it->feedback, separate);
    // This was the only 국어 record of s2, so the student drops out of the answer altogether and
    // does not stay with an empty text.
    ASSERT_TRUE(DeleteCurriculumEvaluation(app, it->id));
    EXPECT_EQ(records("?type=subject&subject=국어"), nlohmann::json({rec(1, "김하나", blend)}));
}

// The items are dated so that those of the two students with number 3 alternate: b3, a3, b3.
// Grouping by number would merge the two students, and starting a new record at every change of
// student would list 나반셋 twice. With equal numbers, the student with the earliest item comes
// first, here 나반셋 from 1 March before 가반셋 from 2 March.
TEST_F(NeisBridge, ItemsOfStudentsWhoShareANumberStayApart) {
    addStudent("a3", 3, "가반셋", /*classNum=*/1);
    addStudent("b3", 3, "나반셋", /*classNum=*/2);
    addStudent("a1", 1, "가반하나", /*classNum=*/1);
    addItem("b3", "award", "나반 상 1", "", "", "", "2026-03-01 09:00:00");
    addItem("a3", "award", "가반 상 1", "", "", "", "2026-03-02 09:00:00");
    addItem("b3", "award", "나반 상 2", "", "", "", "2026-03-03 09:00:00");
    addItem("a1", "award", "가반 하나 상", "", "", "", "2026-03-04 09:00:00");
    EXPECT_EQ(records("?type=award"), nlohmann::json({rec(1, "가반하나", "가반 하나 상"),
                                                      rec(3, "나반셋", "나반 상 1\n나반 상 2"),
                                                      rec(3, "가반셋", "가반 상 1")}));
}

// All three rows have the same created_at, so the time alone cannot order them and the order of
// insertion has to decide.
TEST_F(NeisBridge, ItemsOfOneSecondKeepTheirInsertionOrder) {
    addStudent("s1", 1, "김하나");
    for (const char* what : {"첫째", "둘째", "셋째"}) addItem("s1", "volunteer", what, "", "", "", "2026-03-01 09:00:00");
    EXPECT_EQ(records("?type=volunteer"), nlohmann::json({rec(1, "김하나", "첫째\n둘째\n셋째")}));
}

TEST_F(NeisBridge, EscapesMarkupCharactersAndWritesNullForNothing) {
    // Requested before any student exists. Having nothing to serve is a normal answer with status
    // 200 and the JSON value null.
    auto empty = get("?type=behavior");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_EQ(empty->body, "null\n");
    EXPECT_EQ(empty->get_header_value("Content-Type"), "application/json");

    addStudent("s1", 1, "<김&하나>");
    // U+2028 is valid inside a JSON string but used to end a line in JavaScript source, which is
    // why it is escaped along with the markup characters.
    const std::string text = "</script><b>A & B</b>\u2028끝";
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", text));
    auto res = get("?type=behavior");
    ASSERT_TRUE(res);
    // The raw bytes are compared because a parser would hide whether a character was escaped.
    // Korean text stays as plain UTF-8.
    EXPECT_EQ(res->body,
              "[{\"number\":1,\"name\":\"\\u003c김\\u0026하나\\u003e\",\"text\":"
              "\"\\u003c/script\\u003e\\u003cb\\u003eA \\u0026 B\\u003c/b\\u003e\\u2028끝\"}]\n");
    // The escaping must not change the content: parsing returns the original name and text.
    EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json({rec(1, "<김&하나>", text)}));
}

TEST(NeisBridgeBody, EscapesOnlyWhatPagesMustNotSeeRaw) {
    // The ellipsis is E2 80 A6 in UTF-8 and shares its first two bytes with U+2028 (E2 80 A8) and
    // U+2029 (E2 80 A9). A writer that decided after two bytes would damage it.
    const std::vector<NeisAutoInputRecord> records{{7, "a&b", "<<…\u2029\u2028>>\"\\끝"}};
    const std::string body = neisRecordsBody(records);
    EXPECT_EQ(body, "[{\"number\":7,\"name\":\"a\\u0026b\",\"text\":"
                    "\"\\u003c\\u003c…\\u2029\\u2028\\u003e\\u003e\\\"\\\\끝\"}]\n");
    EXPECT_EQ(nlohmann::json::parse(body)[0].at("text"), records[0].text);
    // An empty list becomes null and not [], the same as in the server's answer.
    EXPECT_EQ(neisRecordsBody({}), "null\n");
}

// The body as it was first written, through nlohmann and a pass over the whole text; the body writer
// must give the same bytes for every list of records, including texts that are not valid UTF-8.
std::string referenceBody(const std::vector<NeisAutoInputRecord>& records) {
    if (records.empty()) return "null\n";
    // ordered_json keeps number, name, text in the order written; the plain json type would sort
    // the keys and put name first.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& record : records)
        list.push_back({{"number", record.number}, {"name", record.name}, {"text", record.text}});
    // The arguments ask for compact output and leave non-ASCII characters unescaped. The replace
    // handler writes U+FFFD for invalid UTF-8, where the default handler would throw.
    const std::string json = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::string out;
    // Escaping the finished JSON as a whole works because <, > and & never belong to its syntax
    // and so can only stand inside strings. The two separators take three bytes each: at += 2
    // skips two of them and the loop's own step the third.
    for (std::size_t at = 0; at < json.size(); ++at) {
        const std::string_view rest = std::string_view(json).substr(at);
        if (rest.starts_with("<")) out += "\\u003c";
        else if (rest.starts_with(">")) out += "\\u003e";
        else if (rest.starts_with("&")) out += "\\u0026";
        else if (rest.starts_with("\u2028")) out += "\\u2028", at += 2;
        else if (rest.starts_with("\u2029")) out += "\\u2029", at += 2;
        else out += json[at];
    }
    return out + "\n";
}

TEST(NeisBridgeBody, IsByteForByteTheFirstWritersForRandomTexts) {
    // Besides ordinary and control characters, the pieces hold cut-off sequences, lone
    // continuation bytes, overlong forms, a surrogate and code points beyond U+10FFFF, next to
    // valid neighbours at the same limits. Pieces can also combine: \xC2 followed by \x80 becomes
    // the valid U+0080. The last two look like escapes but are plain text, so the backslash in
    // front must itself be escaped.
    const std::vector<std::string> pieces{
        "학생", "은 ", "A", "z", " ", "<", ">", "&", "\"", "\\", "/", "\n", "\r", "\t", "\b", "\f",
        std::string(1, '\0'), "\x01", "\x1f", "\x7f", "\u2028", "\u2029", "…", "\xE2\x80", "\xE2", "😀",
        "\xF0\x9F\x98", "\x80", "\xBF", "\xFF", "\xC0\x80", "\xC1\xBF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xF4\x8F\xBF\xBF", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xC2", "\xEF\xBF\xBD", "u003c", "\\u2028"};
    // The fixed seed gives the same texts on each run, so a failing round can be repeated.
    std::mt19937 rng(35);
    const auto randomText = [&] {
        std::string out;
        for (std::size_t n = rng() % 12; n > 0; --n) out += pieces[rng() % pieces.size()];
        return out;
    };
    for (int round = 0; round < 5000; ++round) {
        std::vector<NeisAutoInputRecord> records;
        // Makes 0 to 3 records, so the null body is covered as well. The cast can turn the random
        // value negative, which puts numbers from -99999 to 99999 into the test.
        for (std::size_t n = rng() % 4; n > 0; --n)
            records.push_back({static_cast<int>(rng()) % 100000, randomText(), randomText()});
        ASSERT_EQ(neisRecordsBody(records), referenceBody(records)) << round;
    }
}

TEST_F(NeisBridge, LetsInOnlyTheInterfaceAndNeisOrigins) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "의견"));
    struct Case {
        const char* origin;  // nullptr: no Origin header
        bool allowed;
    };
    // An origin is compared whole: another scheme, an added port, a longer host name, a trailing
    // slash or a neighbouring port all lead to refusal. The text "null" is what browsers send for
    // an opaque origin, and it is not treated like a missing header.
    const Case cases[] = {
        {nullptr, true},
        {"https://sen.neis.go.kr", true},
        {"https://jje.neis.go.kr", true},
        {"https://neis.go.kr", true},
        {kInterfaceOrigin, true},
        {"http://localhost:4711", true},
        {"https://evil.example", false},
        {"http://sen.neis.go.kr", false},
        {"https://sen.neis.go.kr:8443", false},
        {"https://sen.neis.go.kr.evil.example", false},
        {"https://evil-sen.neis.go.kr", false},
        {"https://SEN.neis.go.kr/", false},
        {"http://127.0.0.1:4712", false},
        {"null", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin ? c.origin : "(no Origin)");
        httplib::Headers headers;
        if (c.origin) headers.emplace("Origin", c.origin);
        auto res = get("?type=behavior", headers);
        ASSERT_TRUE(res);
        // Expected on refusals too, since the answer depends on the Origin and an HTTP cache must
        // not hand one origin's answer to another.
        EXPECT_EQ(res->get_header_value("Vary"), "Origin");
        if (!c.allowed) {
            EXPECT_EQ(res->status, 403);
            EXPECT_EQ(res->body, "");
            EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
            continue;
        }
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json({rec(1, "김하나", "의견")}));
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Methods"), "GET, OPTIONS");
        EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
        // The header repeats the caller's own origin and is no wildcard. A request without an
        // Origin is served but gets no such header.
        if (c.origin) EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), c.origin);
        else EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
    }
}

TEST_F(NeisBridge, TheNeisOriginsAreASetting) {
    // The setting is a JSON array. Spaces around an entry and a trailing slash are removed,
    // because a browser's Origin has neither, and the number 7 is skipped without spoiling the
    // rest of the list.
    ASSERT_TRUE(setAppSetting(app, kNeisBridgeOriginsSetting, R"([" https://neis.example/ ", 7, "https://other.example"])"));
    EXPECT_EQ(neisBridgeOrigins(app), (std::vector<std::string>{"https://neis.example", "https://other.example"}));
    const auto status = [this](const char* origin) {
        auto res = get("", {{"Origin", origin}});
        return res ? res->status : -1;
    };
    EXPECT_EQ(status("https://neis.example"), 200);
    // A stored list replaces the defaults and does not add to them.
    EXPECT_EQ(status("https://sen.neis.go.kr"), 403);
    EXPECT_EQ(status(kInterfaceOrigin), 200);  // the interface is always let in
    // An empty origin is refused by the function itself, although a request with no Origin header
    // is let in; the two cases must be kept apart by the caller.
    EXPECT_FALSE(neisBridgeOriginAllowed(app, ""));

    ASSERT_TRUE(setAppSetting(app, kNeisBridgeOriginsSetting, "not a list"));
    // A value that cannot be read as a list counts as no setting, so the defaults apply again and
    // NEIS is not locked out.
    EXPECT_EQ(neisBridgeOrigins(app), defaultNeisBridgeOrigins());
    EXPECT_EQ(status("https://sen.neis.go.kr"), 200);

    const auto defaults = defaultNeisBridgeOrigins();
    EXPECT_EQ(defaults.size(), 18u);
    for (const char* office : {"sen", "pen", "dge", "ice", "gen", "dje", "use", "sje", "goe", "kwe", "cbe", "cne",
                               "jbe", "jne", "gbe", "gne", "jje"})
        EXPECT_NE(std::ranges::find(defaults, std::string("https://") + office + ".neis.go.kr"), defaults.end());
}

TEST_F(NeisBridge, AnswersOnlyRequestsAddressedToItsLoopbackName) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "의견"));
    const std::string port = std::to_string(server->port());
    const std::vector<std::string> forgedHosts{"evil.example:" + port, "evil.example", "localhost", "127.0.0.1",
                                               "127.0.0.1:1", "localhost.evil.example:" + port, "[::1]:" + port,
                                               "127.0.0.2:" + port, "LOCALHOST:" + port, ""};
    for (const std::string& forged : forgedHosts) {
        SCOPED_TRACE(forged);
        // The unknown path gives 403 as well and not 404, so the Host is checked before the path.
        for (const char* path : {kNeisBridgePath, "/other"}) {
            httplib::Client c("127.0.0.1", server->port());
            auto res = c.Get(path, {{"Host", forged}});
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 403);
            EXPECT_EQ(res->body, "");
            EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin"));
        }
    }
    for (const std::string& own : std::vector<std::string>{"localhost:" + port, "127.0.0.1:" + port}) {
        auto res = get("", {{"Host", own}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    // The query argument is simply appended to the bridge path, so this asks for a path below it
    // that climbs up again. It must not be taken for the bridge path.
    auto other = get("/../other");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 404);
    httplib::Client c("127.0.0.1", server->port());
    auto elsewhere = c.Get("/api/neis/opinions/x", {{"Host", host()}});
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->status, 404);
}

TEST_F(NeisBridge, PreflightSucceedsForAllowedOriginsAndGrantsPrivateNetworkAccessOnlyWhenAsked) {
    // A preflight carries no data, only the permissions: status 200, an empty body and the three
    // CORS headers.
    auto plain = options({{"Origin", "https://sen.neis.go.kr"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->body, "");
    EXPECT_EQ(plain->get_header_value("Access-Control-Allow-Origin"), "https://sen.neis.go.kr");
    EXPECT_EQ(plain->get_header_value("Access-Control-Allow-Methods"), "GET, OPTIONS");
    EXPECT_EQ(plain->get_header_value("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_FALSE(plain->has_header("Access-Control-Allow-Private-Network"));

    // Browsers that guard private networks ask with this extra field before a public page may
    // reach a loopback address. The grant is given only in reply to it, so the plain preflight
    // above must not contain it.
    auto pna = options({{"Origin", "https://sen.neis.go.kr"}, {"Access-Control-Request-Method", "GET"},
                        {"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(pna);
    EXPECT_EQ(pna->status, 200);
    EXPECT_EQ(pna->body, "");
    EXPECT_EQ(pna->get_header_value("Access-Control-Allow-Private-Network"), "true");
    EXPECT_EQ(pna->get_header_value("Access-Control-Allow-Origin"), "https://sen.neis.go.kr");

    auto foreign = options({{"Origin", "https://evil.example"}, {"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    EXPECT_EQ(foreign->body, "");
    EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Private-Network"));
    EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));

    // Without an Origin there is nobody to grant access to: the request succeeds, but the private
    // network header is left out.
    auto noOrigin = options({{"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(noOrigin);
    EXPECT_EQ(noOrigin->status, 200);
    EXPECT_FALSE(noOrigin->has_header("Access-Control-Allow-Private-Network"));
}

TEST_F(NeisBridge, WithoutTheStoreAnswers500AfterTheOriginCheck) {
    // The fixture's server has to end first, since startServer() replaces both the server and its
    // thread.
    stopServer();
    // This App never had a store opened. Only the interface origins are copied, so the origin
    // check works as before.
    App closed;
    closed.interfaceOrigins = app.interfaceOrigins;
    startServer(closed);
    auto res = get("?type=behavior", {{"Origin", "https://sen.neis.go.kr"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);
    EXPECT_EQ(res->body, "database not initialized\n");
    // The error still carries the CORS header; without it, the browser would keep the status and
    // text from the NEIS page.
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), "https://sen.neis.go.kr");
    auto foreign = get("?type=behavior", {{"Origin", "https://evil.example"}});
    ASSERT_TRUE(foreign);
    // A foreign origin gets 403 and not 500, so it does not learn the state of the store. The
    // preflight below succeeds because it needs no data.
    EXPECT_EQ(foreign->status, 403);
    auto preflight = options({{"Origin", "https://sen.neis.go.kr"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 200);
    // Collecting without a store returns an empty list, which as a body would read null. The 500
    // therefore needs a check of its own in the server.
    EXPECT_TRUE(collectNeisAutoRecords(closed, "behavior", "").empty());
}

// Here a POST with an empty body stands for the other methods; the type is still read from the
// query string.
TEST_F(NeisBridge, OtherMethodsAreAnsweredLikeGet) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "club", "", "동아리"));
    httplib::Client c("127.0.0.1", server->port());
    auto res = c.Post(std::string(kNeisBridgePath) + "?type=club", {{"Host", host()}}, "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json({rec(1, "김하나", "동아리")}));
}

TEST_F(NeisBridge, RefusesOversizedHeaders) {
    httplib::Headers headers;
    // Twelve different fields of 1000 bytes each make a header block of over 12,000 bytes, though
    // no single field is extreme.
    for (int i = 0; i < 12; ++i) headers.emplace("X-Filler-" + std::to_string(i), std::string(1000, 'x'));
    auto res = get("", headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 431);
    EXPECT_EQ(res->body, "");
}

// Answers are kept between requests, so every kind of write must show at the next request: each step
// writes through another path of the store and the answer must change with it.
TEST_F(NeisBridge, AWriteBetweenTwoRequestsChangesTheAnswer) {
    addStudent("s1", 1, "김하나");
    addStudent("s2", 2, "이둘");
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "처음 의견"));
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "club", "", "처음 동아리"));
    const auto body = [this](const char* query) {
        auto res = get(query);
        return res ? res->body : std::string("no answer");
    };
    struct Step {
        const char* what;
        const char* query;
        std::function<void()> write;
    };
    // The steps build on each other and must stay in this order. The sixth, for example, can
    // change the club answer only because the fifth left a draft to delete.
    const Step steps[] = {
        {"the opinion is saved again", "?type=behavior",
         [&] { ASSERT_TRUE(SaveOpinionRecord(app, "s1", "고친 의견")); }},
        {"a second student gets an opinion", "?type=behavior",
         [&] { ASSERT_TRUE(SaveOpinionRecord(app, "s2", "둘의 의견")); }},
        {"a student leaves the class", "",
         [&] { ASSERT_TRUE(db().run("UPDATE local_students SET is_active = 0 WHERE id = 's2'")); }},
        {"a student is renamed in a transaction", "?type=behavior",
         [&] {
             // The name changes inside a transaction, so the new answer may appear only once it
             // has been committed.
             ASSERT_TRUE(db().withTransaction([](Connection& c) -> Status {
                 MV_TRY(c.run("UPDATE local_students SET name = '김하나나' WHERE id = 's1'"));
                 return {};
             }));
         }},
        {"the draft changes", "?type=club", [&] { ASSERT_TRUE(SaveNeisDraft(app, "s1", "club", "", "고친 동아리")); }},
        {"drafts are cleared by a batch", "?type=club", [&] { ASSERT_TRUE(db().exec("DELETE FROM local_neis_drafts")); }},
        {"a statement held open writes", "?type=behavior",
         [&] {
             // The statement is stepped by hand instead of through run() and stays open until the
             // lambda returns, so the write must be noticed on this path too.
             auto update = db().prepare("UPDATE local_students SET student_number = 7 WHERE id = 's1'");
             ASSERT_TRUE(update);
             ASSERT_TRUE(update->step());
         }},
        {"a write with RETURNING ends after its first row", "?type=behavior",
         [&] {
             auto update = db().prepare("UPDATE local_students SET name = '끝' WHERE id = 's1' RETURNING id");
             ASSERT_TRUE(update);
             ASSERT_TRUE(update->step().value());  // committed only when the statement ends here
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The first request gets an answer kept and the second reads it again, so the write that
        // follows really meets a kept answer and not an empty memory.
        const std::string before = body(step.query);
        EXPECT_EQ(body(step.query), before) << "a second request without a write reads the same";
        step.write();
        const std::string after = body(step.query);
        EXPECT_NE(after, before);
        // Skips the six characters of "?type=", so "?type=club" gives "club"; an empty query
        // stands for behavior. Comparing with a direct read of the store catches an answer that
        // changed but is still not current.
        auto direct = neisRecordsBody(collectNeisAutoRecords(app, step.query[0] == '\0' ? "behavior" : step.query + 6, ""));
        EXPECT_EQ(after, direct) << "the answer is what the store holds now";
    }
    // A failed write changes nothing, and the answer stays right.
    const std::string settled = body("?type=behavior");
    // Returning a failure rolls the update back, so the name must be the one from the last step
    // again.
    EXPECT_FALSE(db().withTransaction([](Connection& c) -> Status {
        MV_TRY(c.run("UPDATE local_students SET name = '취소' WHERE id = 's1'"));
        return fail("취소");
    }));
    EXPECT_EQ(body("?type=behavior"), settled);
}

// The same requests to a bridge that keeps its answers and to one that reads the store every time give
// the same bytes, the first time and when served again from memory.
TEST_F(NeisBridge, KeptAnswersAreByteForByteTheFreshOnes) {
    addStudent("s1", 1, "<김&하나>");
    addStudent("s2", 2, "이둘");
    addStudent("s3", 2, "동번호");
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "줄\n바꿈 \"따옴표\" \\ 역사선 \t탭 \u2028 </script>"));
    ASSERT_TRUE(SaveOpinionRecord(app, "s2", std::string("제어\x01문자\x7f 와 잘린 \xED\x95", 26)));
    addEvaluation("s1", "국어", "국어 세특 & 평가");
    addItem("s2", "volunteer", "환경정화", "4시간", "구청", "", "2026-03-01 09:00:00");
    addItem("s3", "volunteer", "도서관", "", "", "", "2026-03-02 09:00:00");
    ASSERT_TRUE(SaveNeisDraft(app, "s1", "freesem", "진로", "하나 진로"));
    ASSERT_TRUE(SaveNeisDraft(app, "s2", "freesem", "예체", "둘 예체"));
    ASSERT_TRUE(setAppSetting(app, kNeisBridgeOriginsSetting, R"(["https://neis.example"])"));
    // The list includes two spellings of the same subject request, requests without a result and
    // an unknown type. The last two put a NUL into type or area: simply joined, both pairs give
    // the same bytes, a NUL b, yet they are different requests.
    const std::vector<std::string> queries{"",
                                           "?type=behavior",
                                           "?type=subject&subject=국어",
                                           "?type=subject&area=국어",
                                           "?type=subject",
                                           "?type=volunteer",
                                           "?type=freesem",
                                           "?type=freesem&area=진로",
                                           "?type=없는유형",
                                           "?type=a%00b&area=",
                                           "?type=a&area=%00b"};
    const auto answers = [&](const std::string& origin) {
        std::vector<std::string> out;
        // In a server that keeps answers, the first round fills the memory and the second is
        // served from it. Both rounds are collected, so both are compared.
        for (int round = 0; round < 2; ++round) {
            for (const auto& query : queries) {
                httplib::Headers headers;
                if (!origin.empty()) headers.emplace("Origin", origin);
                auto res = get(query, headers);
                out.push_back(res ? std::to_string(res->status) + " " + res->get_header_value("Content-Type") + "\n" +
                                        res->get_header_value("Access-Control-Allow-Origin") + "\n" + res->body
                                  : "no answer");
            }
        }
        return out;
    };
    // The empty string means that no Origin header is sent.
    for (const std::string origin : {"", "https://neis.example", "https://sen.neis.go.kr", kInterfaceOrigin}) {
        SCOPED_TRACE(origin);
        // Restarting for each origin gives the keeping server an empty memory, so its first round
        // is really fresh. The second restart changes nothing but the option.
        stopServer();
        startServer(app, /*cacheAnswers=*/true);
        const auto kept = answers(origin);
        stopServer();
        startServer(app, /*cacheAnswers=*/false);
        EXPECT_EQ(kept, answers(origin));
    }
}

TEST_F(NeisBridge, AnswersEveryRequestWhileHundredsOfSocketsIdleOrDrip) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "의견"));
    // The vector keeps all sockets open until the test ends, so every request below competes with
    // the full five hundred.
    std::vector<test::RawSocket> slow;
    for (int i = 0; i < 500; ++i) {
        slow.emplace_back(server->port());
        ASSERT_TRUE(slow.back().valid());
        // Odd sockets send a request line and a Host but not the blank line that would end the
        // header; even ones send nothing at all.
        if (i % 2) slow.back().send("GET /api/neis/opinions HTTP/1.1\r\nHost: " + host() + "\r\n");  // never ends
    }
    for (int i = 0; i < 10; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto res = get("");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("의견"), std::string::npos);
        // get() itself would wait five seconds, so this tighter limit is what shows that the slow
        // sockets do not hold up others.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST_F(NeisBridge, RefusesBodiesFromTheirLengthAtOnce) {
    const std::string head = "GET /api/neis/opinions HTTP/1.1\r\nHost: " + host() + "\r\n";
    struct Case {
        std::string fields;
        int status;
    };
    // The first case announces 64 MiB, the second a chunked body, which gives no length in advance
    // and so gets 411, Length Required.
    const Case cases[] = {
        {"Content-Length: 67108864\r\n", 413},
        {"Transfer-Encoding: chunked\r\n", 411},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        const auto start = std::chrono::steady_clock::now();
        test::RawSocket s(server->port());
        // Only the header is sent and no body byte follows, so a server that waited for the body
        // could not answer within the second allowed below.
        s.send(head + c.fields + "\r\n");
        EXPECT_EQ(test::statusOf(s.receive(std::chrono::seconds(3), "\r\n\r\n")), c.status);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST_F(NeisBridge, ServesManyClientsAtOnce) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(SaveOpinionRecord(app, "s1", "의견"));
    // The clients count their successes in an atomic and the main thread checks the sum, so one
    // lost or wrong answer among the 480 fails the test.
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int t = 0; t < 24; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                auto res = get("");
                if (res && res->status == 200 && res->body.find("의견") != std::string::npos) ++ok;
            }
        });
    }
    // Every thread must be joined before the count is read, and also before the vector is
    // destroyed, since destroying a joinable std::thread terminates the process.
    for (auto& t : clients) t.join();
    EXPECT_EQ(ok.load(), 24 * 20);
}

}  // namespace
}  // namespace mv
