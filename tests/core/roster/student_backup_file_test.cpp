/*
 * Runs the student export and import against the fixture's store, with file dialogs answered from
 * a text file instead of by a person. A test appends a path with answer(), the headless shell
 * takes one line per dialog, and a dialog that finds no line is cancelled, so answers must be
 * queued in the order the dialogs open. Results are judged by comparing the whole roster as JSON
 * before and after, so a failed import must change nothing. One test skips the file and feeds a
 * hand-written list straight to the restore step.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/roster/roster.hpp"
#include "core/roster/student_backup_file.hpp"
#include "core/startup/app_paths.hpp"
#include "core/store/store_fixture.hpp"
#include "platform/headless_shell.hpp"
#include "rpc/event_hub.hpp"
#include "util/file_io.hpp"

namespace mv {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

class StudentBackupFile : public test::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        answers = home.root() / "dialogs.txt";
        // Starts with an empty file, so a dialog opened before any answer() finds no line and
        // counts as cancelled.
        std::ofstream(answers).flush();
        shell = std::make_unique<platform::HeadlessShell>(events, std::function<void()>{}, answers.string());
        app.ctx = shell.get();
    }
    // app is not a member of this class while shell is, so the pointer is cleared before shell is
    // destroyed.
    void TearDown() override { app.ctx = nullptr; }

    // Appends, so earlier answers stay in place; the temporary stream closes at the end of the
    // statement, which puts the line on disk before the next dialog reads it.
    void answer(const fs::path& path) { std::ofstream(answers, std::ios::app) << path.string() << "\n"; }

    // The ASSERT inside returns from this helper only: after a failed insert the calling test
    // still goes on.
    void insert(const std::string& id, int number, const std::string& name, const std::string& phone,
                int grade = 3, int classNum = 2) {
        const Json s{{"id", id},          {"number", number},      {"name", name},
                     {"grade", grade},    {"class_num", classNum}, {"gender", "여"},
                     {"parent_phone", phone}, {"parent_phone2", "010-2222-3333"},
                     {"parent_consent_code", "123456"}, {"is_active", true}};
        ASSERT_TRUE(InsertLocalStudent(app, s.dump()));
    }

    // The two zeros select no particular grade or class: students of 3-2 and 4-1 come back
    // together.
    Json roster() { return Json::parse(GetLocalStudents(app, 0, 0)); }

    // Declared before shell, which is built on it, so it is also destroyed after shell.
    EventHub events;
    fs::path answers;
    std::unique_ptr<platform::HeadlessShell> shell;
};

TEST_F(StudentBackupFile, ExportThenImportRestoresEveryFieldAndDropsLaterStudents) {
    insert("local_1", 1, "김하나", "010-1111-1111");
    insert("srv-7", 2, "이둘", " 010-9999-0000 ", 4, 1);
    const Json before = roster();

    const fs::path file = home.root() / "roster.mvt";
    answer(file);
    const PersonalSimpleResult exported = ExportStudentsToFile(app);
    ASSERT_TRUE(exported.success) << exported.error;
    EXPECT_EQ(exported.message, "학생 2명 정보를 암호화하여 저장했습니다.");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    const std::string text = fileio::readFile(file).value();
    EXPECT_EQ(text.find("김하나"), std::string::npos) << "the roster is sealed";
    EXPECT_EQ(text.find("010-1111"), std::string::npos);
    // ordered_json keeps the keys as they stand in the file; the plain Json type sorts them, which
    // would make the order check below meaningless.
    const nlohmann::ordered_json envelope = nlohmann::ordered_json::parse(text);
    std::vector<std::string> keys;
    for (const auto& item : envelope.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"magic", "created_at", "count", "cipher"}));
    EXPECT_EQ(envelope["count"], 2);
    // The 14 characters are the brace, the newline, two blanks, the seven of "magic" with its
    // quotes, the colon, a blank and the opening quote of the value.
    EXPECT_EQ(text.substr(0, 14), "{\n  \"magic\": \"") << "indent of two";

    // One student is added and one removed after the export, so the import has to do both: drop
    // local_later and bring srv-7 back.
    insert("local_later", 3, "박셋", "");
    ASSERT_TRUE(DeleteLocalStudentBatch(app, {"srv-7"}));
    // The export used up the first answer, so the import dialog needs a line of its own.
    answer(file);
    const PersonalSimpleResult imported = ImportStudentsFromFile(app);
    ASSERT_TRUE(imported.success) << imported.error;
    EXPECT_EQ(imported.message, "학생 2명 정보를 복구했습니다.");
    EXPECT_EQ(roster(), before);
}

TEST_F(StudentBackupFile, ForeignDamagedOrAlienFilesLeaveTheRosterAsItWas) {
    insert("local_1", 1, "김하나", "010-1111-1111");
    const fs::path file = home.root() / "roster.mvt";
    answer(file);
    ASSERT_TRUE(ExportStudentsToFile(app).success);
    const std::string good = fileio::readFile(file).value();
    // The store now holds two students and the backup one, so even a partly applied import would
    // show as a difference from current.
    insert("local_2", 2, "이둘", "");
    const Json current = roster();

    Json magic = Json::parse(good);
    magic["magic"] = "MAROVINTA_STUDENTS_V2";
    Json cut = Json::parse(good);
    const std::string sealed = cut["cipher"];
    // Half the cipher inside an intact envelope: the file still parses and the magic still
    // matches, so the failure comes from decryption.
    cut["cipher"] = sealed.substr(0, sealed.size() / 2);
    Json plainList = Json::parse(good);
    // A readable list in the cipher field must not be taken as a fallback for sealed data.
    plainList["cipher"] = R"([{"id":"x","name":"침입"}])";
    struct Case {
        const char* what;
        std::string content;
        std::string error;
    };
    // A broken envelope gives the first message and an unreadable cipher the second. Dropping the
    // last 20 bytes of the file cuts off the closing brace, so that case counts as a broken
    // envelope.
    const Case cases[] = {
        {"not JSON", "garbage", "올바른 Marovinta 학생 백업 파일이 아닙니다."},
        {"altered magic", magic.dump(), "올바른 Marovinta 학생 백업 파일이 아닙니다."},
        {"cut cipher", cut.dump(), "백업 복호화에 실패했습니다. 다른 기기에서 만든 파일일 수 있습니다."},
        {"cut file", good.substr(0, good.size() - 20), "올바른 Marovinta 학생 백업 파일이 아닙니다."},
        {"plain list instead of cipher", plainList.dump(),
         "백업 복호화에 실패했습니다. 다른 기기에서 만든 파일일 수 있습니다."},
    };
    for (const Case& c : cases) {
        const fs::path bad = home.root() / "bad.mvt";
        std::ofstream(bad, std::ios::trunc) << c.content;
        answer(bad);
        const PersonalSimpleResult r = ImportStudentsFromFile(app);
        EXPECT_FALSE(r.success) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(roster(), current) << c.what;
    }

    // Another computer: the same file under a fresh key.
    fs::remove(*paths::keyDir() / "secure.key");
    // With the key file gone a new key is made, so the untouched export can no longer be
    // decrypted.
    ASSERT_TRUE(securecrypto::InitKey());
    answer(file);
    const PersonalSimpleResult foreign = ImportStudentsFromFile(app);
    EXPECT_EQ(foreign.error, "백업 복호화에 실패했습니다. 다른 기기에서 만든 파일일 수 있습니다.");
    EXPECT_EQ(count("local_students"), 2);
}

TEST_F(StudentBackupFile, CancelledDialogsAndEmptyRosterGiveNoErrorOrTheirMessage) {
    // No answer is queued either, so getting this message and not the empty error of a cancelled
    // dialog shows that the empty roster is reported first.
    EXPECT_EQ(ExportStudentsToFile(app).error, "내보낼 학생 정보가 없습니다.");
    insert("local_1", 1, "김하나", "");
    const PersonalSimpleResult cancelled = ExportStudentsToFile(app);
    EXPECT_FALSE(cancelled.success);
    // An empty error with success false is how a caller tells a cancelled dialog from a failure.
    EXPECT_EQ(cancelled.error, "");
    EXPECT_EQ(cancelled.message, "");
    const PersonalSimpleResult notOpened = ImportStudentsFromFile(app);
    EXPECT_FALSE(notOpened.success);
    EXPECT_EQ(notOpened.error, "");
}

TEST_F(StudentBackupFile, RestoreMintsIdsAndReadsActiveFlagsLeniently) {
    insert("local_old", 9, "지울학생", "");
    // The rows differ in is_active: missing and 7 count as active, false and null as inactive. A
    // grade of 1.9 is cut to 1.
    const Json list = Json::parse(R"([
        {"name":"아이디없음","grade":1,"class_num":1,"number":1},
        {"id":"a","name":"비활성","grade":1.9,"class_num":"2","number":2,"is_active":false},
        {"id":"b","name":"숫자활성","grade":1,"class_num":1,"number":3,"is_active":7,"parent_phone":"  010-1  "},
        {"id":"c","name":"널활성","grade":1,"class_num":1,"number":4,"is_active":null}
    ])");
    ASSERT_TRUE(restoreLocalStudents(app, list));
    const Json after = roster();
    ASSERT_EQ(after.size(), 4u);
    // Keyed by name because the first student gets its id during the restore and cannot be looked
    // up by it.
    std::map<std::string, Json> byName;
    for (const Json& s : after) byName[s["name"]] = s;
    EXPECT_TRUE(byName["아이디없음"]["id"].get<std::string>().starts_with("local_"));
    EXPECT_TRUE(byName["아이디없음"]["is_active"]);
    EXPECT_FALSE(byName["비활성"]["is_active"]);
    EXPECT_EQ(byName["비활성"]["grade"], 1);
    EXPECT_EQ(byName["비활성"]["class_num"], 0) << "a text is not a number here";
    EXPECT_TRUE(byName["숫자활성"]["is_active"]);
    EXPECT_EQ(byName["숫자활성"]["parent_phone"], "010-1");
    EXPECT_FALSE(byName["널활성"]["is_active"]);
    EXPECT_FALSE(byName.contains("지울학생"));
}

}  // namespace
}  // namespace mv
