// The offline-first roster: local changes, the server's replace and merge, snapshots, and what school
// mode hands to the offline queue.
#include "core/roster/roster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/store/activity_log.hpp"
#include "core/roster/offline_queue.hpp"
#include "core/roster/roster_ops.hpp"
#include "core/store/store_fixture.hpp"
#include "rpc/op_registry.hpp"
#include "securecrypto/securecrypto.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;
using test::StoreTest;

// One row of the offline queue with its body in readable form. The defaulted comparison lets a
// test compare the whole queue with an expected list, which also catches extra rows and a wrong
// order.
struct Queued {
    std::string method;
    std::string url;
    std::string body;  // decrypted
    bool operator==(const Queued&) const = default;
};

// GoogleTest prints values through this operator when a comparison fails; without it the message
// would show raw bytes.
std::ostream& operator<<(std::ostream& os, const Queued& q) {
    return os << q.method << " " << q.url << " " << q.body;
}

// Leaves out parent_phone2 and parent_consent_code. A student added from this JSON gets a
// generated code, and an edit with it sends both members as empty text.
Json student(const std::string& id, int grade, int classNum, int number, const std::string& name,
             const std::string& phone = "") {
    return Json{{"id", id},
                {"number", number},
                {"name", name},
                {"grade", grade},
                {"class_num", classNum},
                {"gender", "여"},
                {"parent_phone", phone},
                {"is_active", true}};
}

class Roster : public StoreTest {
protected:
    // Runs before the fixture's members are destroyed, so background refreshes are waited for
    // while the app they work with still exists.
    void TearDown() override { waitForRosterReplicaRefreshes(); }

    void useMode(const char* mode) { app.setModeAndApiBase(mode, App::defaultApiBase); }

    // Grade 0 with class 0 reads the whole roster, so list() and ids() without arguments cover all
    // classes.
    Json list(int grade = 0, int classNum = 0) { return Json::parse(GetLocalStudents(app, grade, classNum)); }

    // A set makes the comparison independent of the list order. It also folds equal ids into one,
    // so tests that care about duplicates check the count as well.
    std::set<std::string> ids(int grade = 0, int classNum = 0) {
        std::set<std::string> out;
        for (const Json& s : list(grade, classNum)) out.insert(s.at("id").get<std::string>());
        return out;
    }

    void insert(const Json& s) { ASSERT_TRUE(InsertLocalStudent(app, s.dump())); }

    // Reads the queue in the order the calls were made. A failed prepare or step ends the loop and
    // gives a shorter list, which a test expecting rows then reports. The empty body of a DELETE
    // comes back as empty text.
    std::vector<Queued> queued() {
        std::vector<Queued> out;
        auto rows = db().prepare("SELECT method, url, payload_json FROM local_offline_actions ORDER BY id");
        while (rows && rows->step().value_or(false))
            out.push_back({rows->text(0), rows->text(1), securecrypto::Decrypt(rows->text(2))});
        return out;
    }

    // Reads a column as stored, without the decryption that GetLocalStudents does. NULL reads as
    // empty text and a missing row as "(no row)", so the two cannot be confused. SQL cannot bind a
    // column name, so it is joined into the text, while the id is bound.
    std::string rawColumn(const std::string& id, const char* column) {
        // Column names come from the tests' own literals.
        return db()
            .scalar<std::string>(
                std::string("SELECT COALESCE(") + column + ", '') FROM local_students WHERE id = ?", id)
            .value()
            .value_or("(no row)");
    }

    Json latestAudit() {
        const Json entries = Json::parse(GetActivityLog(app, 1).value());
        return entries.empty() ? Json() : entries.at(0);
    }
};

TEST_F(Roster, AddedStudentGetsAConsentCodeAndKeepsPhonesOnlyAsCipherText) {
    // The phone number has a space on both sides and is expected back without them, so trimming
    // happens before encryption. No consent code is given, so one has to be generated.
    insert(Json{{"id", "local_1"},
                {"number", 7},
                {"name", "김하나"},
                {"grade", 3},
                {"class_num", 2},
                {"gender", "여"},
                {"parent_phone", " 010-1234-5678 "},
                {"parent_phone2", ""},
                {"is_active", true}});

    const Json shown = list(3, 2);
    ASSERT_EQ(shown.size(), 1u);
    const Json& s = shown[0];
    EXPECT_EQ(s.at("parent_phone"), "010-1234-5678");
    EXPECT_EQ(s.at("parent_phone2"), "");
    EXPECT_TRUE(std::regex_match(s.at("parent_consent_code").get<std::string>(), std::regex("[0-9]{6}")));
    EXPECT_EQ(s.at("is_active"), true);

    for (const char* column : {"parent_phone", "parent_consent_code"}) {
        SCOPED_TRACE(column);
        const std::string stored = rawColumn("local_1", column);
        EXPECT_FALSE(stored.empty());
        EXPECT_EQ(stored.find("010"), std::string::npos);
        // Text without the plain digits could still be garbage. That Decrypt turns it into
        // something else shows it opens with the key in use.
        EXPECT_NE(securecrypto::Decrypt(stored), stored) << "cipher text of this key";
    }
    EXPECT_EQ(rawColumn("local_1", "parent_phone2"), "") << "empty stays empty";

    const Json audit = latestAudit();
    EXPECT_EQ(audit.at("action"), "student.create");
    // The entry names class and number but hides the middle of the name: 김하나 becomes 김*나.
    EXPECT_EQ(audit.at("detail"), "3학년 2반 7번 김*나");  // shown masked
}

TEST_F(Roster, EditChangesOnlyTheEditableMembers) {
    insert(Json{{"id", "srv-1"},
                {"number", 7},
                {"name", "김하나"},
                {"grade", 3},
                {"class_num", 2},
                {"parent_consent_code", "123456"},
                {"is_active", true}});
    // Every member differs from the stored student, including those an edit must leave alone.
    // Number 8.9 is cut to 8 and the code loses its spaces, while grade 3, class 2 and the active
    // flag stay, although 5, 5 and false were sent.
    ASSERT_TRUE(UpdateLocalStudent(app, Json{{"id", "srv-1"},
                                             {"number", 8.9},
                                             {"name", "김두리"},
                                             {"grade", 5},
                                             {"class_num", 5},
                                             {"gender", "남"},
                                             {"parent_phone", "010-2222-3333"},
                                             {"parent_consent_code", " 654321 "},
                                             {"is_active", false}}
                                            .dump()));
    const Json s = list(3, 2).at(0);
    EXPECT_EQ(s, (Json{{"id", "srv-1"},
                       {"number", 8},
                       {"name", "김두리"},
                       {"grade", 3},
                       {"class_num", 2},
                       {"gender", "남"},
                       {"parent_phone", "010-2222-3333"},
                       {"parent_phone2", ""},
                       {"parent_consent_code", "654321"},
                       {"is_active", true}}));

    EXPECT_TRUE(UpdateLocalStudent(app, Json{{"id", "nobody"}, {"number", 1}}.dump()))
        << "unknown id succeeds";
    // Success for an unknown id must not mean that the edit added a student; the count is still 1.
    EXPECT_EQ(CountLocalStudents(app), 1);
}

TEST_F(Roster, AddAndEditRefuseMembersThatAreNotNumbersAndWriteNothing) {
    struct Case {
        const char* what;
        std::string json;
        bool update;
    };
    const Json good = student("local_9", 3, 2, 9, "박아홉");
    // Makes one variant of the valid student per case. A discarded value stands for removing the
    // member, because a JSON null is a case of its own: "class_num": null is not the same input as
    // no class_num.
    auto with = [&](const char* key, Json value) {
        Json j = good;
        if (value.is_discarded())
            j.erase(key);
        else
            j[key] = value;
        return j.dump();
    };
    for (const Case& c :
         {Case{"number as text", with("number", "9"), false},
          Case{"grade missing", with("grade", Json(Json::value_t::discarded)), false},
          Case{"class null", with("class_num", nullptr), false}, Case{"not an object", "[1,2]", false},
          Case{"not JSON", "{\"id\":", false}, Case{"edit with number as text", with("number", "9"), true}}) {
        SCOPED_TRACE(c.what);
        const auto result = c.update ? UpdateLocalStudent(app, c.json) : InsertLocalStudent(app, c.json);
        EXPECT_FALSE(result);
        // The check comes before any write, so roster, log and queue are all untouched. The empty
        // queue means something here, since changes are queued as long as no mode has been chosen.
        EXPECT_EQ(CountLocalStudents(app), 0);
        EXPECT_EQ(count("local_activity_log"), 0);
        EXPECT_TRUE(queued().empty());
    }
    const auto refused = InsertLocalStudent(app, with("number", "9"));
    EXPECT_EQ(refused.error().message, "학생의 번호는 숫자로 입력해야 합니다");
}

TEST_F(Roster, StudentWithoutIdGetsALocalIdAndDuplicatesFail) {
    insert(student("", 1, 1, 1, "이한별"));
    // The two students share name and class and are added right after each other, so the generated
    // ids must differ even when made at nearly the same moment.
    insert(student("", 1, 1, 2, "이한별"));
    const auto made = ids();
    ASSERT_EQ(made.size(), 2u);
    for (const std::string& id : made) EXPECT_TRUE(std::regex_match(id, std::regex("local_[0-9]{13,}")));

    // Number 3 is free in this class, so the refusal comes from the repeated id and not from a
    // number clash.
    const auto duplicate = InsertLocalStudent(app, student(*made.begin(), 1, 1, 3, "중복").dump());
    EXPECT_FALSE(duplicate);
    EXPECT_EQ(CountLocalStudents(app), 2);
}

TEST_F(Roster, AddAndEditRefuseNumbersOutsideOneToNinetyNineAndOverlongNames) {
    const std::string longest(255, 'a');
    // Each syllable takes three bytes in UTF-8, so 255 of them are 765 bytes. Accepting this name
    // shows that the limit counts characters, not bytes.
    const std::string hangul255 = [] {
        std::string out;
        for (int i = 0; i < 255; ++i) out += "가";
        return out;
    }();
    struct Case {
        const char* what;
        Json number;
        std::string name;
        const char* error;  // nullptr: accepted
    };
    const char* const range = "번호는 1부터 99까지의 숫자로 입력해 주세요";
    const char* const tooLong = "이름은 255자 이내로 입력해 주세요";
    // The fraction is cut before the range check, so 7.9 passes as 7 and 0.5 fails as 0. The
    // 20-digit number fits an unsigned but not a signed 64-bit integer, and 1e300 fits neither;
    // both must be refused and not wrap round into the range.
    const std::vector<Case> cases = {
        {"1", 1, "가나", nullptr},
        {"99", 99, "가나", nullptr},
        {"7.9 is cut to 7", 7.9, "가나", nullptr},
        {"255 ASCII characters", 9, longest, nullptr},
        {"255 Hangul syllables (765 bytes)", 9, hangul255, nullptr},
        {"0", 0, "가나", range},
        {"0.5 is cut to 0", 0.5, "가나", range},
        {"-3", -3, "가나", range},
        {"100", 100, "가나", range},
        {"20 digits", Json::parse("12345678901234567890"), "가나", range},
        {"1e300", 1e300, "가나", range},
        {"256 characters", 9, longest + "b", tooLong},
        {"256 Hangul syllables", 9, hangul255 + "가", tooLong},
    };
    // This student is the target of the edits. No case uses number 50, so the additions cannot
    // clash with it.
    insert(student("srv-1", 3, 2, 50, "기존"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool update : {false, true}) {
            // The 0 is only a placeholder; the next line puts in the number of the case.
            Json s = student(update ? "srv-1" : "local_new", 3, 2, 0, c.name);
            s["number"] = c.number;
            const auto result = update ? UpdateLocalStudent(app, s.dump()) : InsertLocalStudent(app, s.dump());
            if (c.error == nullptr) {
                EXPECT_TRUE(result) << (update ? "edit" : "add");
            } else {
                ASSERT_FALSE(result) << (update ? "edit" : "add");
                EXPECT_EQ(result.error().message, c.error);
            }
            // Nothing refused is written: the roster keeps its one student as it was unless accepted.
            if (!update) ASSERT_TRUE(DeleteLocalStudentBatch(app, {"local_new"}));
        }
        // Puts the student back to number 50. After an accepted edit to 9 the next case would
        // otherwise try to add another student with number 9 and be refused for the clash instead
        // of being judged by its name.
        ASSERT_TRUE(UpdateLocalStudent(app, student("srv-1", 3, 2, 50, "기존").dump()));
    }
    const Json after = list(3, 2);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].at("number"), 50);
}

TEST_F(Roster, ANumberAnotherStudentOfTheClassHasIsRefusedNamingThatStudent) {
    useMode("school");
    insert(student("srv-1", 3, 2, 1, "김하나"));
    insert(student("srv-2", 3, 2, 2, "이두리"));
    insert(student("srv-9", 3, 1, 1, "다른반"));
    // Adding the three students already filled the queue and the log. Emptying both makes the
    // later checks speak about the refused changes alone.
    ASSERT_TRUE(db().run("DELETE FROM local_offline_actions"));
    ASSERT_TRUE(db().run("DELETE FROM local_activity_log"));

    // Number 2 belongs to srv-2 in the same class, so both the addition and the edit below must be
    // refused with that student's name. The student of class 3-1 does not matter.
    const auto added = InsertLocalStudent(app, student("local_x", 3, 2, 2, "새학생").dump());
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, "같은 반에 이미 2번 이두리 학생이 있습니다");
    const auto edited = UpdateLocalStudent(app, student("srv-1", 3, 2, 2, "김하나").dump());
    ASSERT_FALSE(edited);
    EXPECT_EQ(edited.error().message, "같은 반에 이미 2번 이두리 학생이 있습니다");
    EXPECT_EQ(list(3, 2).at(0).at("name"), "김하나");
    EXPECT_EQ(list(3, 2).at(0).at("number"), 1);
    EXPECT_TRUE(queued().empty()) << "a refused change goes nowhere";
    EXPECT_EQ(count("local_activity_log"), 0);

    // These four build on each other. A student does not clash with itself, number 2 is free in
    // class 3-1, and once srv-2 has moved from 2 to 3, a new student can take 2 in class 3-2. The
    // last one would fail without the edit before it.
    EXPECT_TRUE(UpdateLocalStudent(app, student("srv-1", 3, 2, 1, "김하나나").dump())) << "its own number";
    EXPECT_TRUE(InsertLocalStudent(app, student("local_y", 3, 1, 2, "다른반둘").dump())) << "another class";
    EXPECT_TRUE(UpdateLocalStudent(app, student("srv-2", 3, 2, 3, "이두리").dump())) << "a free number";
    EXPECT_TRUE(InsertLocalStudent(app, student("local_z", 3, 2, 2, "새학생").dump())) << "freed again";
}

TEST_F(Roster, ConsentCodesAreSixDigits) {
    std::set<std::string> seen;
    std::array<int, 10> digits{};
    for (int i = 0; i < 300; ++i) {
        const std::string code = makeParentConsentCode().value();
        ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
        seen.insert(code);
        for (char d : code) ++digits[d - '0'];
    }
    // Among a million possible codes, 300 draws hardly ever repeat, so more than 290 different
    // ones leaves ample room for chance while a stuck generator fails.
    EXPECT_GT(seen.size(), 290u);
    // 300 codes of six digits make 1800 digits, about 180 for each value. The bound of 100 lies
    // far below that, so a random run passes but a digit that is rarely drawn does not.
    for (int n : digits) EXPECT_GT(n, 100) << "every digit is drawn";
}

TEST_F(Roster, SchoolModeQueuesEachChangeForTheServer) {
    useMode("school");
    insert(student("local_1", 3, 2, 1, "가나", "010-1111-2222"));
    // The id holds a slash, a space and a question mark. Put into a path as it is, it would add a
    // segment and start a query, so the edit below must send it as srv%2F1%20%3Fx.
    insert(student("srv/1 ?x", 3, 2, 2, "다라"));
    insert(student("srv-2", 3, 2, 3, "마바"));
    const auto added = queued();
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[0].method, "POST");
    EXPECT_EQ(added[0].url, "/api/core/users/add-student");
    // The body carries the generated consent code and the plain phone number once decrypted, but
    // leaves out the id made on this device.
    const Json body = Json::parse(added[0].body);
    EXPECT_EQ(body.at("parent_phone"), "010-1111-2222");
    EXPECT_TRUE(std::regex_match(body.at("parent_consent_code").get<std::string>(), std::regex("[0-9]{6}")));
    EXPECT_EQ(body.at("grade"), 3);
    EXPECT_FALSE(body.contains("id"));
    {
        const std::string stored =
            db().scalar<std::string>("SELECT payload_json FROM local_offline_actions ORDER BY id LIMIT 1")
                .value()
                .value();
        EXPECT_EQ(stored.find("010-1111-2222"), std::string::npos) << "the queued body is encrypted";
    }
    ASSERT_TRUE(db().run("DELETE FROM local_offline_actions"));

    struct Case {
        const char* what;
        std::function<Status()> change;
        std::vector<Queued> expected;
    };
    // The changes run in this order on one roster, so later cases see what earlier ones left. The
    // edit sends the six editable members, with empty text for the two the input lacks. Ids
    // starting with local_ are held back, since the server does not know them by that name.
    const std::vector<Case> cases = {
        {"edit of a server student: its id is one path segment",
         [&] { return UpdateLocalStudent(app, student("srv/1 ?x", 3, 2, 2, "다라").dump()); },
         {{"PUT", "/api/core/users/srv%2F1%20%3Fx",
           Json{{"number", 2},
                {"name", "다라"},
                {"gender", "여"},
                {"parent_phone", ""},
                {"parent_phone2", ""},
                {"parent_consent_code", ""}}
               .dump()}}},
        {"edit of a local student stays local",
         [&] { return UpdateLocalStudent(app, student("local_1", 3, 2, 1, "가나").dump()); },
         {}},
        {"batch delete names only the server students",
         [&] {
             return DeleteLocalStudentBatch(app, {"local_1", "srv-2"});
         },
         {{"POST", "/api/core/users/delete-students-batch", R"({"ids":["srv-2"]})"}}},
        {"deleting only local students queues nothing",
         [&] { return DeleteLocalStudentBatch(app, {"local_x"}); },
         {}},
        {"clearing a class",
         [&] { return ClearLocalClass(app, 3, 2); },
         {{"DELETE", "/api/core/users/students-by-class?grade=3&class_num=2", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.change());
        // The whole queue is compared, so a case that expects nothing also fails when an extra
        // call was queued.
        EXPECT_EQ(queued(), c.expected);
        ASSERT_TRUE(db().run("DELETE FROM local_offline_actions"));
    }
}

TEST_F(Roster, PersonalModeQueuesNothing) {
    useMode("personal");
    // An edit or deletion of srv-1 would be queued in school mode, as the test above shows, so the
    // empty queue here is due to the mode and not to the id.
    insert(student("srv-1", 3, 2, 1, "가나"));
    ASSERT_TRUE(UpdateLocalStudent(app, student("srv-1", 3, 2, 1, "가나다").dump()));
    ASSERT_TRUE(DeleteLocalStudentBatch(app, {"srv-1"}));
    ASSERT_TRUE(ClearLocalClass(app, 3, 2));
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(CountLocalStudents(app), 0);
}

TEST_F(Roster, RemovingStudentsTakesTheirRecordsAlongAndAuditsTheCount) {
    useMode("school");
    insert(student("local_1", 3, 2, 1, "가나"));
    insert(student("srv-2", 3, 2, 2, "다라"));
    insert(student("srv-3", 3, 2, 3, "마바"));
    ASSERT_TRUE(db().run("DELETE FROM local_offline_actions"));
    // Gives each student one row in five tables. The prefix with the student's id keeps the row
    // ids different within a table.
    for (const char* id : {"local_1", "srv-2", "srv-3"}) {
        ASSERT_TRUE(db().run(
            "INSERT INTO local_attendance (id, student_id, date, absence_type) VALUES (?, ?, 'd', 't')",
            std::string("a-") + id, id));
        ASSERT_TRUE(db().run(
            "INSERT INTO local_counseling (id, student_id, date, type, content) VALUES (?, ?, 'd', 't', 'c')",
            std::string("c-") + id, id));
        ASSERT_TRUE(db().run("INSERT INTO local_opinions (id, student_id, content) VALUES (?, ?, 'o')",
                             std::string("o-") + id, id));
        ASSERT_TRUE(db().run(
            "INSERT INTO local_curriculum (id, student_id, subject, evaluation_type, score, feedback) "
            "VALUES (?, ?, 's', 'e', 1, 'f')",
            std::string("e-") + id, id));
        ASSERT_TRUE(
            db().run("INSERT INTO local_opinion_histories (id, student_id, content) VALUES (?, ?, 'h')",
                     std::string("h-") + id, id));
    }

    // Two of the three ids exist. The log still says 3 and the server is still told about
    // no-such-id, because both go by the ids given and not by the rows removed; local_1 alone is
    // held back from the server.
    ASSERT_TRUE(DeleteLocalStudentBatch(app, {"local_1", "srv-2", "no-such-id"}));
    EXPECT_EQ(ids(), std::set<std::string>{"srv-3"});
    for (const char* table : {"local_attendance", "local_counseling", "local_opinions", "local_curriculum"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(count(table), 1) << "only the remaining student's row";
    }
    EXPECT_EQ(count("local_opinion_histories"), 3) << "histories stay";

    const Json audit = latestAudit();
    EXPECT_EQ(audit.at("action"), "student.delete");
    EXPECT_EQ(audit.at("resource_id"), "");
    EXPECT_EQ(audit.at("detail"), "3명 삭제") << "the number of ids given";
    EXPECT_EQ(queued(), (std::vector<Queued>{{"POST", "/api/core/users/delete-students-batch",
                                              R"({"ids":["srv-2","no-such-id"]})"}}));

    // The queue stays at one row, so no call with an empty list of ids goes to the server.
    ASSERT_TRUE(DeleteLocalStudentBatch(app, {}));
    EXPECT_EQ(queued().size(), 1u) << "an empty list does nothing";

    // Clearing a class removes its records in the same way.
    ASSERT_TRUE(ClearLocalClass(app, 3, 2));
    EXPECT_EQ(CountLocalStudents(app), 0);
    // srv-3 was the last student with an attendance row, so the count falls from 1 to 0.
    EXPECT_EQ(count("local_attendance"), 0);
}

// The class 3-2 before each reconciliation: two students made here (numbers 5 and 6), a server student
// (number 1), a server student whose id merely resembles a local one (number 8), and a student of
// another class.
class Reconcile : public Roster {
protected:
    void SetUp() override {
        Roster::SetUp();
        seed();
    }

    // Runs before each test, and again for each case that changes the class. The students go in
    // through the normal addition, so they get generated consent codes like any other.
    void seed() {
        ASSERT_TRUE(db().run("DELETE FROM local_students"));
        // The id localX8 is chosen because an underscore in an SQL LIKE pattern matches any
        // character. An unescaped local_% would take this server student for one made here.
        for (const Json& s : {student("local_5", 3, 2, 5, "로컬다섯"),
                              student("local_6", 3, 2, 6, "로컬여섯"), student("srv-1", 3, 2, 1, "서버하나"),
                              student("localX8", 3, 2, 8, "서버여덟"), student("srv-31", 3, 1, 1, "다른반")})
            insert(s);
        // The mode is not chosen yet, so the inserts were queued; each case starts with an empty queue.
        ASSERT_TRUE(db().run("DELETE FROM local_offline_actions"));
    }
};

TEST_F(Reconcile, ReplaceAndMergeAgainstTheServerList) {
    // srv-5 shares number 5 with local_5, srv-1 updates a student already there, and srv-8 shares
    // number 8 with localX8. No entry has number 6, so local_6 has no counterpart.
    const Json server =
        Json::array({student("srv-5", 3, 2, 5, "서버다섯", "010-5555-5555"),
                     student("srv-1", 3, 2, 1, "서버하나(새)"), student("srv-8", 3, 2, 8, "서버팔")});
    struct Case {
        const char* what;
        bool replace;
        std::set<std::string> classAfter;
    };
    for (const Case& c : {
             // The replace drops server students the list no longer names (srv-1 comes back, localX8 goes)
             // and the local twin of number 5; the local student 6 stays.
             Case{"replace", true, {"srv-5", "srv-1", "srv-8", "local_6"}},
             // The merge only adds and updates: the local twin of number 5 goes, and the server student
             // localX8 is no local twin of srv-8, whatever its id looks like.
             Case{"merge", false, {"srv-5", "srv-1", "srv-8", "local_6", "localX8"}},
         }) {
        SCOPED_TRACE(c.what);
        // The replace removes localX8 and local_5, which the merge case needs again, so both cases
        // start from the same class.
        seed();
        const auto result = c.replace ? SyncLocalStudentsConfig(app, 3, 2, server.dump())
                                      : MergeLocalStudentsConfig(app, 3, 2, server.dump());
        ASSERT_TRUE(result) << result.error().message;
        // After the merge two server students hold number 8, srv-8 and localX8. The rule that
        // refuses a taken number applies to additions and edits by hand, not to the server's list.
        EXPECT_EQ(ids(3, 2), c.classAfter);
        EXPECT_EQ(ids(3, 1), std::set<std::string>{"srv-31"}) << "other classes untouched";
        const Json listed = list(3, 2);
        const auto srv5 =
            std::find_if(listed.begin(), listed.end(), [](const Json& s) { return s["id"] == "srv-5"; });
        // The iterator is used right below, so the test must stop here if srv-5 is missing.
        ASSERT_NE(srv5, listed.end());
        EXPECT_EQ((*srv5)["parent_phone"], "010-5555-5555");
        EXPECT_EQ((*srv5)["parent_consent_code"], "") << "server rows carry no consent code";
        EXPECT_EQ(rawColumn("srv-5", "parent_phone").find("010"), std::string::npos);
        EXPECT_EQ(rawColumn("srv-1", "name"), "서버하나(새)");
    }
}

TEST_F(Reconcile, ReplaceTakesASnapshotFirstAndMergeKeepsTheConsentCode) {
    // The student got a random code when it was added. A known one takes its place, so the test
    // can tell a kept code from a newly generated one.
    ASSERT_TRUE(db().run("UPDATE local_students SET parent_consent_code = ? WHERE id = 'srv-1'",
                         securecrypto::Encrypt("111111").value()));
    // The server's entry has no consent code. The merge takes over the new name but must not
    // overwrite the stored code with empty text. Grade and class 0 do not limit it to one class.
    ASSERT_TRUE(
        MergeLocalStudentsConfig(app, 0, 0, Json::array({student("srv-1", 3, 2, 1, "새이름")}).dump()));
    const Json merged = list(3, 2);
    const auto srv1 =
        std::find_if(merged.begin(), merged.end(), [](const Json& s) { return s["id"] == "srv-1"; });
    EXPECT_EQ((*srv1)["parent_consent_code"], "111111");
    EXPECT_EQ((*srv1)["name"], "새이름");

    ASSERT_TRUE(SyncLocalStudentsConfig(app, 3, 2, Json::array({student("srv-9", 3, 2, 9, "아홉")}).dump()));
    const auto batches = GetLocalStudentBackupBatches(app);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_TRUE(std::regex_match(batches[0].batch_id, std::regex("backup_[0-9]{13,}_3_2")));
    EXPECT_EQ(batches[0].reason, "sync_overwrite");
    // The class had four students before the replace. Afterwards it holds srv-9, local_5 and
    // local_6, so a snapshot taken too late would count 3.
    EXPECT_EQ(batches[0].student_count, 4);
    EXPECT_EQ(batches[0].classes, "3-2");
}

TEST_F(Reconcile, ReplaceChangesNothingForAnEmptyListABrokenListOrAFailingRow) {
    const std::set<std::string> before = ids(3, 2);
    struct Case {
        const char* what;
        std::string list;
        bool ok;
    };
    // The cases run without a fresh start because each must leave the class as it was. An empty
    // list is accepted but not taken as an order to empty the class. With the doubled id the first
    // row goes in before the second fails, so that insert and the deletions have to be undone
    // together.
    for (const Case& c :
         {Case{"empty list", "[]", true}, Case{"not JSON", "[{", false},
          Case{"not a list of objects", "[1]", false},
          Case{"duplicate id rolls everything back",
               Json::array({student("dup", 3, 2, 5, "하나"), student("dup", 3, 2, 6, "둘")}).dump(), false},
          Case{"id of a student of another class", Json::array({student("srv-31", 3, 2, 5, "충돌")}).dump(),
               false}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(static_cast<bool>(SyncLocalStudentsConfig(app, 3, 2, c.list)), c.ok);
        EXPECT_EQ(ids(3, 2), before);
    }
}

TEST_F(Reconcile, QueuedChangesBlockTheReplaceAndSkipTheMerge) {
    useMode("school");
    // Two of the three calls concern the roster, so the length and the number in the refusal are
    // both 2 and the other call blocks nothing.
    ASSERT_TRUE(QueueOfflineAction(app, "POST", "/api/core/users/add-student", "{}"));
    ASSERT_TRUE(QueueOfflineAction(app, "PUT", "/api/core/users/srv-1", "{}"));
    ASSERT_TRUE(QueueOfflineAction(app, "POST", "/api/other/thing", "{}"));
    EXPECT_EQ(GetQueueLength(app), 2) << "only roster calls count";

    const std::set<std::string> before = ids(3, 2);
    const Json server = Json::array({student("srv-5", 3, 2, 5, "서버다섯")});
    const auto replaced = SyncLocalStudentsConfig(app, 3, 2, server.dump());
    ASSERT_FALSE(replaced);
    EXPECT_EQ(
        replaced.error().message,
        "동기화 대기 중인 오프라인 학생 변경사항(2건)이 존재합니다. 온라인 상태에서 변경사항이 서버에 자동 "
        "전송될 때까지 잠시만 기다려주세요.");
    // The merge reports success although it does nothing, so a caller cannot tell from the result
    // whether the list was taken over. The unchanged ids show that it was skipped.
    EXPECT_TRUE(MergeLocalStudentsConfig(app, 3, 2, server.dump()));
    EXPECT_EQ(ids(3, 2), before);
    // The refusal comes before the snapshot, so a blocked replace leaves no batch behind.
    EXPECT_TRUE(GetLocalStudentBackupBatches(app).empty());
}

TEST_F(Roster, ServerRowsAreReadLeniently) {
    // Unlike an addition by hand, a server row is never refused for its types. Leading digits
    // count, so "12번" gives 12 and "  4" gives 4; 3.9 is cut to 3; "x" and 1e300 give 0. A name or
    // id that is no text becomes empty, and is_active is true only for a real true, not for the
    // text.
    ASSERT_TRUE(MergeLocalStudentsConfig(
        app, 0, 0,
        R"([{"id":"a","number":"12번","grade":3.9,"class_num":"x","name":7,"is_active":"true"},
            {"id":42,"number":1e300,"grade":"  4","class_num":2,"name":"둘","is_active":true}])"));
    const Json rows = list();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (Json{{"id", "a"},
                             {"number", 12},
                             {"name", ""},
                             {"grade", 3},
                             {"class_num", 0},
                             {"gender", ""},
                             {"parent_phone", ""},
                             {"parent_phone2", ""},
                             {"parent_consent_code", ""},
                             {"is_active", false}}));
    EXPECT_EQ(rows[1]["id"], "");
    EXPECT_EQ(rows[1]["number"], 0);
    EXPECT_EQ(rows[1]["grade"], 4);
    EXPECT_EQ(rows[1]["is_active"], true);
}

TEST_F(Roster, SnapshotsListRestoreOnceAndDelete) {
    insert(student("s1", 3, 1, 1, "하나", "010-1000-0001"));
    insert(student("s2", 3, 2, 1, "둘"));
    insert(student("s3", 3, 2, 2, "셋"));
    // An empty reason is allowed and is stored as "manual", as the batch list shows further down.
    const BackupResult all = BackupAllLocalStudents(app, "").value();
    EXPECT_TRUE(std::regex_match(all.batch_id, std::regex("backup_[0-9]{13,}_all")));
    EXPECT_EQ(all.count, 3);
    const BackupResult second = BackupAllLocalStudents(app, "mode_switch_to_school").value();
    EXPECT_NE(second.batch_id, all.batch_id) << "two snapshots in one millisecond stay apart";

    const auto batches = GetLocalStudentBackupBatches(app);
    ASSERT_EQ(batches.size(), 2u);
    // The batch is looked up by its id because the two snapshots may carry the same time, so their
    // order in the list says nothing.
    const auto first = std::find_if(batches.begin(), batches.end(), [&](const LocalStudentBackupBatch& b) {
        return b.batch_id == all.batch_id;
    });
    EXPECT_EQ(first->reason, "manual");
    EXPECT_EQ(first->classes, "3-1,3-2");
    EXPECT_EQ(first->student_count, 3);
    EXPECT_TRUE(std::regex_match(first->backed_up_at,
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));

    ASSERT_TRUE(DeleteLocalStudentBatch(app, {"s1", "s2"}));
    // Two of the three students were deleted, and a restore adds only those missing, so it returns
    // 2. The second run finds all three present and returns 0 instead of making duplicates.
    EXPECT_EQ(RestoreLocalStudentsBackup(app, all.batch_id).value(), 2);
    EXPECT_EQ(RestoreLocalStudentsBackup(app, all.batch_id).value(), 0);
    const Json restored = list(3, 1);
    EXPECT_EQ(restored.at(0).at("parent_phone"), "010-1000-0001");
    EXPECT_EQ(restored.at(0).at("parent_consent_code"), "") << "snapshots hold no consent code";

    ASSERT_TRUE(DeleteLocalStudentsBackup(app, all.batch_id));
    // Two batches existed; deleting one must leave the other.
    EXPECT_EQ(GetLocalStudentBackupBatches(app).size(), 1u);
    // An empty class is no failure: the call succeeds with an empty batch id, and a caller has to
    // check for that before using it.
    EXPECT_EQ(backupLocalClass(app, 9, 9, "x").value(), "") << "an empty class gives no batch";
}

TEST_F(Roster, OperationsReachTheInterfaceWithTheirArgumentsChecked) {
    OpRegistry ops;
    registerRosterOps(ops, app);
    // The registry takes the arguments as one JSON array, and the student inside it is JSON text,
    // not an object.
    ASSERT_TRUE(ops.invoke("InsertLocalStudent", Json::array({student("local_1", 2, 4, 1, "가람").dump()})));
    EXPECT_EQ(ops.invoke("CountLocalStudents", Json::array()).value(), 1);
    EXPECT_EQ(
        Json::parse(ops.invoke("GetLocalStudents", Json::array({2, 4})).value().get<std::string>()).size(),
        1u);
    // The grade is given as text. The registry must refuse the call and not convert "2" to 2.
    EXPECT_FALSE(ops.invoke("GetLocalStudents", Json::array({"2", 4})));
    const Json backup = ops.invoke("BackupAllLocalStudents", Json::array({"manual"})).value();
    EXPECT_EQ(backup.at("count"), 1);
    EXPECT_EQ(ops.invoke("GetLocalStudentBackupBatches", Json::array()).value().size(), 1u);
    ASSERT_TRUE(ops.invoke("DeleteLocalStudentBatch", Json::array({Json::array({"local_1"})})));
    // The id comes from the backup's own result, so this also checks that the result can be handed
    // straight back. One student was deleted, so one returns.
    EXPECT_EQ(ops.invoke("RestoreLocalStudentsBackup", Json::array({backup.at("batch_id")})).value(), 1);
}

TEST(RosterWithoutStore, ReadsAreEmptyAndWritesSayTheStoreIsClosed) {
    // The store of this App was never opened. Reads then give empty results, additions, edits,
    // replaces, merges, snapshots and restores report an error, and deletions count as done
    // because there is nothing to remove.
    App app;
    EXPECT_EQ(GetLocalStudents(app, 0, 0), "[]");
    EXPECT_EQ(CountLocalStudents(app), 0);
    EXPECT_TRUE(getStudentNames(app).empty());
    EXPECT_TRUE(GetLocalStudentBackupBatches(app).empty());
    EXPECT_EQ(InsertLocalStudent(app, student("a", 1, 1, 1, "가나").dump()).error().message,
              "local DB uninitialized");
    EXPECT_EQ(UpdateLocalStudent(app, student("a", 1, 1, 1, "가나").dump()).error().message,
              "local DB uninitialized");
    // Additions and edits answer with the English text above, the other failing calls with this
    // one, so code that compares messages has to know both.
    const std::string closed = "로컬 DB가 초기화되지 않았습니다";
    EXPECT_EQ(SyncLocalStudentsConfig(app, 1, 1, "[]").error().message, closed);
    EXPECT_EQ(MergeLocalStudentsConfig(app, 1, 1, "[]").error().message, closed);
    EXPECT_EQ(BackupAllLocalStudents(app, "").error().message, closed);
    EXPECT_EQ(RestoreLocalStudentsBackup(app, "b").error().message, closed);
    EXPECT_TRUE(DeleteLocalStudentBatch(app, {"a"}));
    EXPECT_TRUE(ClearLocalClass(app, 1, 1));
    EXPECT_TRUE(DeleteLocalStudentsBackup(app, "b"));
}

}  // namespace
}  // namespace mv
