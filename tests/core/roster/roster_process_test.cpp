// The roster and the system status inside the real program, through its HTTP operations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/store/secure_db.hpp"
#include "fakes/fake_sync_service.hpp"
#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "util/sqlite.hpp"

namespace mv {
namespace {

using test::callOp;
using test::okResult;

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Builds a student of class 3-2, the class the tests read, merge and clear. The operations take it
// as JSON text, hence the dump() at the calls.
Json student(const std::string& id, int number, const std::string& name, const std::string& phone) {
    return Json{{"id", id},         {"number", number}, {"name", name},          {"grade", 3},
                {"class_num", 2},   {"gender", "남"},   {"parent_phone", phone}, {"parent_phone2", ""},
                {"is_active", true}};
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so callers must check that they got something.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Opens a second connection to the store while the program is running and counts its queue rows. A
// store that does not open gives -1, which no expected count matches, so a failed open cannot pass
// for an empty queue.
std::int64_t queuedActions(const test::TempHome& home) {
    auto store = Database::open(home.config() / "Marovinta" / "secure_local.db", secureDBOpenOptions());
    if (!store) return -1;
    return (*store)->scalar<std::int64_t>("SELECT COUNT(*) FROM local_offline_actions").value().value_or(-1);
}

TEST(RosterProcess, PersonalModeKeepsTheClassAndNoPlainPhoneInTheStoreFiles) {
    test::TempHome home;
    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program.has_value());
    okResult(callOp(*program, "SetAppMode", {"personal"}));

    okResult(callOp(*program, "InsertLocalStudent", {student("local_1", 1, "김하나", "010-9876-5432").dump()}));
    // This number is entered without hyphens and replaced by the next call. The byte search at the
    // end looks for both, so a replaced number must not linger in the files either.
    okResult(callOp(*program, "InsertLocalStudent", {student("local_2", 2, "이두리", "01055554444").dump()}));
    okResult(callOp(*program, "UpdateLocalStudent", {student("local_2", 2, "이두리", "010-7777-6666").dump()}));

    Json listed = Json::parse(okResult(callOp(*program, "GetLocalStudents", {3, 2})).get<std::string>());
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].at("parent_phone"), "010-9876-5432");
    EXPECT_EQ(listed[1].at("parent_phone"), "010-7777-6666");
    EXPECT_EQ(listed[0].at("parent_consent_code").get<std::string>().size(), 6u);

    // The outer array is the argument list and the inner one is the single argument, a list of
    // ids.
    okResult(callOp(*program, "DeleteLocalStudentBatch", Json::array({Json::array({"local_1"})})));
    listed = Json::parse(okResult(callOp(*program, "GetLocalStudents", {3, 2})).get<std::string>());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].at("name"), "이두리");
    EXPECT_EQ(okResult(callOp(*program, "CountLocalStudents")), 1);
    EXPECT_EQ(queuedActions(home), 0) << "personal mode has no school server to tell";

    const fs::path db = home.config() / "Marovinta" / "secure_local.db";
    // SQLite in write-ahead mode may hold recent changes in the -wal file and not yet in the main
    // file, so the search covers both.
    std::string bytes = readAll(db) + readAll(fs::path(db.string() + "-wal"));
    // Names are stored readable, so finding one shows that real content was read. Without this
    // check, empty or missing files would pass the phone search below.
    ASSERT_NE(bytes.find("이두리"), std::string::npos) << "the files were read";
    // The numbers are searched for with and without hyphens and also by their last eight digits,
    // so a copy in another notation or without the prefix would be found too.
    for (const char* phone :
         {"010-9876-5432", "01098765432", "01055554444", "010-7777-6666", "9876-5432", "7777-6666"}) {
        SCOPED_TRACE(phone);
        EXPECT_EQ(bytes.find(phone), std::string::npos);
    }
}

TEST(RosterProcess, SchoolModeQueuesOneActionPerChange) {
    test::TempHome home;
    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program.has_value());
    okResult(callOp(*program, "SetAppMode", {"school"}));

    // A server student arrives through the merge, which itself queues nothing.
    okResult(callOp(*program, "MergeLocalStudentsConfig",
              {3, 2, Json::array({student("srv-7", 7, "서버일곱", "")}).dump()}));
    EXPECT_EQ(queuedActions(home), 0);

    // From here each change adds one row: the new student, the edit and the deletion of the server
    // student srv-7, and the clearing of the class. That makes 4, the number the refusal message
    // below has to name.
    okResult(callOp(*program, "InsertLocalStudent", {student("local_1", 1, "김하나", "010-9876-5432").dump()}));
    EXPECT_EQ(queuedActions(home), 1);
    okResult(callOp(*program, "UpdateLocalStudent", {student("srv-7", 8, "서버여덟", "").dump()}));
    EXPECT_EQ(queuedActions(home), 2);
    okResult(callOp(*program, "DeleteLocalStudentBatch", Json::array({Json::array({"srv-7"})})));
    EXPECT_EQ(queuedActions(home), 3);
    okResult(callOp(*program, "ClearLocalClass", {3, 2}));
    EXPECT_EQ(queuedActions(home), 4);

    // While changes wait, the server's list cannot replace the class.
    const Json refused = callOp(*program, "SyncLocalStudentsConfig",
                                {3, 2, Json::array({student("srv-9", 9, "아홉", "")}).dump()});
    EXPECT_EQ(
        refused.value("error", ""),
        "동기화 대기 중인 오프라인 학생 변경사항(4건)이 존재합니다. 온라인 상태에서 변경사항이 서버에 자동 "
        "전송될 때까지 잠시만 기다려주세요.");

    const Json log = Json::parse(okResult(callOp(*program, "GetActivityLog", {50})).get<std::string>());
    // Six roster operations ran but three entries exist, newest first. The merge, the clearing of
    // the class and the refused replace write no entry.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].at("action"), "student.delete");
    EXPECT_EQ(log[1].at("action"), "student.update");
    EXPECT_EQ(log[2].at("action"), "student.create");
}

TEST(RosterProcess, SystemStatusAndEndpointsComeFromTheSyncService) {
    test::FakeSyncScript script;
    test::LoopbackServer sync;
    test::addSyncServiceRoutes(sync, script);
    const Json status = {
        {"status", "ok"},
        {"role", "primary"},
        {"service", "sync"},
        {"server_version", "v1.0.40"},
        {"min_client_versions", {{"pellarine", "v1.0.0"}}},
        {"client_action", {{"personal-app", {{"mode", "soft-notify"}, {"message", "업데이트 안내"}}}}},
        {"active_endpoints_version", 3},
        {"time", "2026-03-05T01:02:03Z"}};
    // The status is set before the server and the program start, so even a request made during
    // start-up gets the scripted answer.
    script.setStatus(status);
    test::startServing(sync);

    test::TempHome home;
    auto env = home.environment();
    // The two variables point the program at the loopback server, one for the service itself and
    // one for the endpoint metadata. They have to be in the environment before the program starts.
    env["FORCE_SYNC_URL"] = sync.baseUrl();
    env["ENDPOINTS_METADATA_URL"] = sync.baseUrl() + test::kFakeMetadataPath;
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());

    // The whole object is compared, so the operation has to pass on nested members such as
    // client_action unchanged and add none of its own.
    EXPECT_EQ(okResult(callOp(*program, "GetSystemStatus")), status);
    EXPECT_EQ(okResult(callOp(*program, "GetResolvedEndpoints")),
              (Json{{"sync", sync.baseUrl()},
                    {"update", sync.baseUrl()},
                    {"admin", "https://admin.example"},
                    {"student_web", "https://student.example"}}));
}

}  // namespace
}  // namespace mv
