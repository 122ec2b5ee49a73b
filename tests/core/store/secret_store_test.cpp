/*
 * Drives SecretStore against a temporary home and checks both what it returns and what it leaves
 * in secrets.json. The file is a JSON object with readable entry names and encrypted values, so a
 * test can look for a name in it but not for a value. The encryption key is shared by the process
 * and must be loaded before a non-empty value is set. Building a second store over the same folder
 * stands for a restart, since it can know only what reached the disk.
 */
#include "core/store/secret_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "securecrypto/securecrypto.hpp"
#include "support/temp_home.hpp"
#include "util/file_io.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;

class SecretStoreTest : public ::testing::Test {
protected:
    // gtest builds the fixture's members before it calls SetUp, so home_ is already in place and
    // the key file is made inside the temporary home.
    void SetUp() override { ASSERT_TRUE(securecrypto::InitKey()); }

    fs::path folder() const { return home_.appData() / "marovinta"; }
    fs::path file() const { return folder() / "secrets.json"; }
    // A store as a fresh process would see it.
    SecretStore freshStore() const {
        // The folder is captured by value, so the callback does not depend on the fixture after
        // this call returns.
        return SecretStore([f = folder()] { return std::optional<fs::path>(f); });
    }
    std::string fileText() const { return fileio::readFile(file()).value_or(""); }

    test::TempHome home_;
};

TEST_F(SecretStoreTest, KeepsValuesEncryptedAcrossProcessStarts) {
    {
        SecretStore store = freshStore();
        ASSERT_TRUE(store.set("token", "eyJhbGciOi.secret-token"));
        ASSERT_TRUE(store.set("personalPassword", "비밀번호123"));
        EXPECT_EQ(store.get("token"), "eyJhbGciOi.secret-token");
    }
    const std::string onDisk = fileText();
    EXPECT_EQ(onDisk.find("secret-token"), std::string::npos);
    EXPECT_EQ(onDisk.find("비밀번호"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0600);

    SecretStore again = freshStore();
    EXPECT_EQ(again.get("token"), "eyJhbGciOi.secret-token");
    EXPECT_EQ(again.get("personalPassword"), "비밀번호123");
    // A name that was never set reads as an empty string, so a caller cannot tell it from an entry
    // that was removed.
    EXPECT_EQ(again.get("absent"), "");
}

TEST_F(SecretStoreTest, EmptyValueAndDeleteRemoveTheEntryAndEmptyNameDoesNothing) {
    SecretStore store = freshStore();
    ASSERT_TRUE(store.set("token", "a"));
    ASSERT_TRUE(store.set("refreshToken", "b"));
    ASSERT_TRUE(store.set("token", ""));
    ASSERT_TRUE(store.remove("refreshToken"));
    ASSERT_TRUE(store.remove("never-set"));
    ASSERT_TRUE(store.set("", "ignored"));
    EXPECT_EQ(store.get("token"), "");
    // Once the last entry is gone the file still exists and holds an empty object.
    EXPECT_EQ(nlohmann::json::parse(fileText()), nlohmann::json::object());
}

TEST_F(SecretStoreTest, UnparsableFileReadsAsEmptyAndIsReplacedAtTheNextSave) {
    fs::create_directories(folder());
    // The unnamed stream is destroyed at the end of this statement, which flushes the text before
    // the store reads the file.
    std::ofstream(file()) << "{not json";
    SecretStore store = freshStore();
    EXPECT_EQ(store.get("token"), "");
    ASSERT_TRUE(store.set("token", "t"));
    EXPECT_TRUE(nlohmann::json::parse(fileText()).contains("token"));
}

TEST_F(SecretStoreTest, WithoutAKeyNonEmptyValuesAreRefusedAndNothingChanges) {
    SecretStore store = freshStore();
    ASSERT_TRUE(store.set("token", "kept"));
    const std::string before = fileText();

    fs::resize_file(home_.appData() / "marovinta" / "secure.key", 31);
    // InitKey reports success even though the shortened key file gives no key, and the key loaded
    // in SetUp is dropped. KeyLoaded is therefore the call that tells whether values can be
    // encrypted.
    ASSERT_TRUE(securecrypto::InitKey());
    ASSERT_FALSE(securecrypto::KeyLoaded());
    EXPECT_FALSE(store.set("token", "replacement"));
    EXPECT_FALSE(store.set("loginPassword", "plain"));
    EXPECT_EQ(fileText(), before);
    EXPECT_TRUE(store.set("token", "")) << "removing needs no key";
}

TEST_F(SecretStoreTest, CrashBetweenWriteAndRenameLeavesTheOldFileWhole) {
    {
        SecretStore store = freshStore();
        ASSERT_TRUE(store.set("token", "before-crash"));
    }
    // What a crash after writing the temporary file, before the rename, leaves behind.
    std::ofstream(folder() / "secrets.json.tmp") << R"({"token":"half-writ)";

    SecretStore afterCrash = freshStore();
    EXPECT_EQ(afterCrash.get("token"), "before-crash");
    // This save has to get past the leftover temporary file, keep the token that was read from the
    // old file, and leave no temporary file behind.
    ASSERT_TRUE(afterCrash.set("offlinePassword", "x"));
    EXPECT_EQ(freshStore().get("token"), "before-crash");
    EXPECT_FALSE(fs::exists(folder() / "secrets.json.tmp"));
}

TEST_F(SecretStoreTest, FailedSaveReportsTheErrorAndKeepsTheValueInMemory) {
    fs::create_directories(file());  // a folder where the file should be: the rename cannot replace it
    SecretStore store = freshStore();
    // The new value is taken into memory although the save fails, so a false result here means
    // "not on disk" and not "not set".
    EXPECT_FALSE(store.set("token", "in-memory"));
    EXPECT_EQ(store.get("token"), "in-memory");
}

}  // namespace
}  // namespace mv
