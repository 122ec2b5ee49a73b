// What the real program leaves on disk: the modes of the files and folders it creates, and no trace of
// deleted students in any store file once the data is wiped and the program has ended cleanly.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using test::callOp;
using test::okResult;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

Json student(const std::string& id, int number, const std::string& name) {
    return Json{{"id", id},       {"number", number},          {"name", name},
                {"grade", 3},     {"class_num", 2},            {"parent_phone", "010-2345-6789"},
                {"is_active", true}};
}

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file and folder under `root` that the test itself did not make.
std::vector<fs::path> createdByTheProgram(const test::TempHome& home) {
    const std::set<fs::path> ours = {home.home(), home.config(), home.appData(), home.tmp()};
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
        if (!ours.contains(entry.path())) out.push_back(entry.path());
    }
    return out;
}

void endCleanly(test::HeadlessProgram& program) {
    program.process->kill(SIGTERM);
    const auto code = program.process->wait(20s);
    ASSERT_TRUE(code.has_value()) << program.process->output();
    EXPECT_EQ(*code, 0) << program.process->output();
}

TEST(StoreFilesProcess, EveryStoreFileIsTheOwnersAloneInFoldersOnlyTheOwnerCanEnter) {
    test::TempHome home;
    const mode_t savedMask = ::umask(022);  // the usual mask, under which files come out 0644
    auto program = test::startHeadless(home.environment(), home.tmp());
    ::umask(savedMask);
    ASSERT_TRUE(program.has_value());
    okResult(callOp(*program, "SetAppMode", {"personal"}));
    okResult(callOp(*program, "InsertLocalStudent", {student("local_1", 1, "김하나").dump()}));
    okResult(callOp(*program, "ReplicateToBackup"));
    endCleanly(*program);

    const fs::path autostart = home.config() / "autostart";
    std::set<std::string> stores;
    std::string listing;
    for (const fs::path& path : createdByTheProgram(home)) {
        listing += path.lexically_relative(home.root()).string() + " " + std::to_string(modeOf(path)) + "\n";
    }
    for (const fs::path& path : createdByTheProgram(home)) {
        SCOPED_TRACE(path.string() + "\n" + listing);
        // The desktop's start-at-login entry is the desktop's to read.
        if (path == autostart || path.parent_path() == autostart) continue;
        const std::string name = path.filename().string();
        if (fs::is_directory(path)) {
            EXPECT_EQ(modeOf(path), 0700u);
        } else if (name.starts_with("secure_local") || name.starts_with("knowledge_rag")) {
            EXPECT_EQ(modeOf(path), 0600u);
            stores.insert(name);
        } else {
            // Anything else is private itself or sits in a folder that only the owner can enter.
            EXPECT_TRUE((modeOf(path) & 0077) == 0 || modeOf(path.parent_path()) == 0700u);
        }
    }
    for (const char* expected : {"secure_local.db", "secure_local.db-wal", "secure_local.db-shm",
                                 "secure_local_backup.db", "knowledge_rag.db", "knowledge_rag.db-wal",
                                 "knowledge_rag.db-shm"})
        EXPECT_TRUE(stores.contains(expected)) << expected << "\n" << listing;
}

TEST(StoreFilesProcess, DeletedStudentsLeaveNoNameInAnyStoreFile) {
    test::TempHome home;
    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program.has_value());
    okResult(callOp(*program, "SetAppMode", {"personal"}));
    const std::vector<std::string> names = {"한가람", "도다솜", "채새롬"};
    Json ids = Json::array();
    for (int i = 0; i < 3; ++i) {
        const std::string id = "local_" + std::to_string(i + 1);
        okResult(callOp(*program, "InsertLocalStudent", {student(id, i + 1, names[i]).dump()}));
        ids.push_back(id);
    }
    okResult(callOp(*program, "ReplicateToBackup"));

    const auto scan = [&](const char* when) {
        std::string bytes;
        for (const fs::path& path : createdByTheProgram(home)) {
            if (fs::is_regular_file(path)) bytes += readAll(path);
        }
        for (const auto& name : names) EXPECT_EQ(bytes.find(name), std::string::npos) << name << " " << when;
        return bytes;
    };
    {
        // The fixture shows the names are there to be found before the deletion.
        std::string before;
        for (const fs::path& path : createdByTheProgram(home))
            if (fs::is_regular_file(path)) before += readAll(path);
        ASSERT_NE(before.find(names[0]), std::string::npos);
    }

    okResult(callOp(*program, "DeleteLocalStudentBatch", Json::array({ids})));
    okResult(callOp(*program, "ClearAllLocalData"));
    scan("after the wipe");
    endCleanly(*program);
    scan("after the program ended");
}

}  // namespace
}  // namespace mv
