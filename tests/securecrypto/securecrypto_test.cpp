/*
 * Checks how securecrypto creates and loads its key file, and what Encrypt and Decrypt return for
 * good, damaged and foreign input. InitKey must run after a TempHome exists, and the key it loads
 * then serves the Encrypt and Decrypt calls that follow. Helpers read and write the key file
 * directly, and openWithKey decrypts with OpenSSL alone, so a mistake shared by Encrypt and
 * Decrypt would still show.
 */
#include "securecrypto/securecrypto.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_home.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using securecrypto::Decrypt;
using securecrypto::Encrypt;
using securecrypto::InitKey;
using securecrypto::KeyLoaded;

fs::path keyFile(const test::TempHome& home) { return home.appData() / "marovinta" / "secure.key"; }

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readBytes(const fs::path& file) { return fileio::readFile(file).value(); }

// Opens a cipher text with plain OpenSSL, independent of the code under test.
std::optional<std::string> openWithKey(const std::string& key, const std::string& cipherText) {
    const auto sealed = base64::decode(cipherText);
    // The 28 bytes are a 12-byte nonce and a 16-byte tag; anything shorter cannot be split. For
    // the text "x" the decoded size is 29, which leaves n = 1.
    if (!sealed || sealed->size() < 28) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    const std::size_t n = sealed->size() - 28;
    std::string plain(n, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The chain stops at the first failing step. GCM must have the expected tag before the final
    // call, because that call compares it. The nonce length is not set, since 12 bytes is
    // OpenSSL's default for GCM. The update step already fills `plain`, so its content counts only
    // if the whole chain succeeds.
    bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()), in) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, in + 12,
                          static_cast<int>(n)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(in + 12 + n)) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return plain;
}

TEST(KeyFile, MissingFileIsCreatedWith32PrivateBytesAndKeptAcrossStarts) {
    test::TempHome home;
    ASSERT_TRUE(InitKey());
    EXPECT_TRUE(KeyLoaded());
    const std::string first = readBytes(keyFile(home));
    EXPECT_EQ(first.size(), 32u);
    struct stat info {};
    ASSERT_EQ(::stat(keyFile(home).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600);
    for (const auto& entry : fs::directory_iterator(keyFile(home).parent_path()))
        EXPECT_EQ(entry.path().filename(), "secure.key") << "no temporary file may stay behind";

    // Sealed before the second InitKey, so opening it afterwards shows that the stored key was
    // loaded again and not replaced.
    const auto sealed = Encrypt("학부모 연락처").value();
    ASSERT_TRUE(InitKey());
    EXPECT_EQ(readBytes(keyFile(home)), first);
    EXPECT_EQ(Decrypt(sealed), "학부모 연락처");
}

TEST(KeyFile, WithoutAppDataTheKeyLivesUnderTheHomeFolder) {
    test::TempHome home(/*withAppData=*/false);
    ASSERT_TRUE(InitKey());
    EXPECT_EQ(fs::file_size(home.home() / ".marovinta" / "marovinta" / "secure.key"), 32u);
}

TEST(KeyFile, OnlyExactly32BytesCountAsAKeyAndOtherLengthsAreNeverOverwritten) {
    struct Case {
        std::size_t size;
        bool loaded;
    };
    for (const Case c : {Case{0, false}, Case{31, false}, Case{32, true}, Case{33, false}}) {
        SCOPED_TRACE(c.size);
        test::TempHome home;
        const std::string bytes(c.size, '\x5a');
        writeBytes(keyFile(home), bytes);
        // InitKey returns true even for a file of the wrong length; only KeyLoaded tells whether
        // there is a usable key.
        EXPECT_TRUE(InitKey());
        EXPECT_EQ(KeyLoaded(), c.loaded);
        EXPECT_EQ(readBytes(keyFile(home)), bytes);
        if (c.loaded) {
            const auto sealed = Encrypt("x").value();
            EXPECT_EQ(openWithKey(bytes, sealed), "x") << "the file's bytes are the key";
        } else {
            // Without a key, Encrypt gives an empty result instead of handing back the plain text.
            EXPECT_FALSE(Encrypt("010-1234-5678"));
        }
    }
}

TEST(KeyFile, UnreadableOrUncreatableKeyLeavesNoKey) {
    {
        test::TempHome home;
        fs::create_directories(keyFile(home));  // a folder where the key file should be
        EXPECT_FALSE(InitKey());
        EXPECT_FALSE(KeyLoaded());
    }
    {
        test::TempHome home;
        fs::remove_all(home.appData());
        // The app data path is now a regular file, so no folder for the key can be created below
        // it. The real folder has to go first, or the file could not be written in its place.
        writeBytes(home.appData(), "a file, not a folder");
        EXPECT_FALSE(InitKey());
        EXPECT_FALSE(KeyLoaded());
    }
    if (::geteuid() != 0) {  // permissions do not stop root
        test::TempHome home;
        writeBytes(keyFile(home), std::string(32, 'k'));
        fs::permissions(keyFile(home).parent_path(), fs::perms::none);
        EXPECT_FALSE(InitKey());
        EXPECT_FALSE(KeyLoaded());
        // Gives the rights back, because a folder without them cannot be emptied and removed.
        fs::permissions(keyFile(home).parent_path(), fs::perms::owner_all);
    }
}

class Cipher : public ::testing::Test {
protected:
    // home_ is constructed before SetUp runs, so InitKey finds it. A failed assertion here makes
    // the test body be skipped.
    void SetUp() override {
        ASSERT_TRUE(InitKey());
        key_ = readBytes(keyFile(home_));
    }
    test::TempHome home_;
    std::string key_;
};

TEST_F(Cipher, RoundTripsAnyTextInTheStoredForm) {
    const std::string korean = "○○이는 학급 회장으로서 책임감이 강하고, 친구들을 배려하는 모습이 돋보임.";
    // The explicit length of 10 keeps the bytes after the zero (3 + 1 + 6); without it the string
    // would end at "nul".
    for (const std::string& plain :
         {std::string("a"), korean, std::string(5000, 'z'), std::string("nul\0inside", 10)}) {
        const std::string sealed = Encrypt(plain).value();
        EXPECT_NE(sealed, plain);
        EXPECT_EQ(Decrypt(sealed), plain);
        const auto raw = base64::decode(sealed);
        ASSERT_TRUE(raw);
        EXPECT_EQ(raw->size(), 12 + plain.size() + 16) << "nonce, ciphertext, tag";
        EXPECT_EQ(openWithKey(key_, sealed), plain);
    }
    // Empty text stays empty and gets neither nonce nor tag.
    EXPECT_EQ(Encrypt("").value(), "");
    EXPECT_EQ(Decrypt(""), "");
}

TEST_F(Cipher, SameTextEncryptsDifferentlyEveryTime) {
    const auto a = Encrypt("010-1234-5678").value();
    const auto b = Encrypt("010-1234-5678").value();
    // Key and text are equal, so the difference must come from a new nonce for each call.
    EXPECT_NE(a, b);
    EXPECT_EQ(Decrypt(a), Decrypt(b));
}

TEST_F(Cipher, AnyChangedByteFailsAuthenticationAndPassesTheInputThrough) {
    const std::string sealed = Encrypt("상담 내용: 가정 환경 변화").value();
    const std::string raw = base64::decode(sealed).value();
    // Walks through nonce, ciphertext and tag in turn. XOR with 1 flips one bit, so the byte
    // always differs from the original.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        std::string changed = raw;
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        const std::string tampered = base64::encode(changed);
        EXPECT_EQ(Decrypt(tampered), tampered) << "byte " << i;
    }
    // With one byte gone, the last 16 bytes no longer line up with the real tag.
    const std::string truncated = base64::encode(raw.substr(0, raw.size() - 1));
    EXPECT_EQ(Decrypt(truncated), truncated);
}

TEST_F(Cipher, LegacyPlainValuesReadBackUnchanged) {
    // "AAAA" is valid Base64 too, but decodes to 3 bytes, fewer than the 28 that nonce and tag
    // need.
    for (const std::string& stored :
         {std::string("010-1234-5678"), std::string("123456"), std::string("AAAA"),
          std::string("QUJDREVGR0hJSktM"),  // valid Base64 of 12 bytes, no tag
          std::string("not base64!"), std::string("홍길동")}) {
        EXPECT_EQ(Decrypt(stored), stored);
    }
}

TEST_F(Cipher, TextFromAnotherKeyPassesThrough) {
    const std::string sealed = Encrypt("다른 컴퓨터").value();
    // The second home has no key file yet, so InitKey creates a different key there and uses it in
    // place of the first.
    test::TempHome other;
    ASSERT_TRUE(InitKey());
    EXPECT_EQ(Decrypt(sealed), sealed);
}

}  // namespace
}  // namespace mv
