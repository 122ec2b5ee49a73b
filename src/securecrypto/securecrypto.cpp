/*
 * Turns short strings into sealed Base64 text and back with AES-256-GCM from OpenSSL. InitKey must
 * run first: it reads the key file, or creates it, and publishes the key through a shared pointer
 * behind keyMu. Encrypt and Decrypt each take their own reference to that key, so the lock is not
 * held while they work. Without a key the two differ: Encrypt reports an error, Decrypt returns
 * its input.
 */
#include "securecrypto/securecrypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/startup/app_paths.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv::securecrypto {

namespace {

constexpr std::size_t kKeySize = 32;
// The IV length OpenSSL assumes for GCM, which is why neither direction sets one. Another size
// would need EVP_CTRL_GCM_SET_IVLEN in both and would make values already stored unreadable.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Wiped when the last shared pointer lets go, so a call still using a replaced key finishes with
// intact bytes.
struct Key {
    std::array<unsigned char, kKeySize> bytes{};
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// The key is set during start-up and read by every thread afterwards; the lock only guards the
// pointer copy, so Encrypt and Decrypt never wait on each other.
std::mutex keyMu;
std::shared_ptr<const Key> loadedKey;

std::shared_ptr<const Key> currentKey() {
    std::lock_guard lock(keyMu);
    return loadedKey;
}

void setKey(std::shared_ptr<const Key> key) {
    std::lock_guard lock(keyMu);
    loadedKey = std::move(key);
}

// Copies kKeySize bytes without looking at the length; the caller must have checked it, as InitKey
// does.
std::shared_ptr<const Key> keyFrom(std::string_view bytes) {
    auto key = std::make_shared<Key>();
    std::memcpy(key->bytes.data(), bytes.data(), kKeySize);
    return key;
}

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Fetched once: the implicit lookup behind EVP_aes_256_gcm() costs more than sealing a short field.
const EVP_CIPHER* aes256gcm() {
    static const std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr), &EVP_CIPHER_free);
    return cipher.get();
}

}  // namespace

Status InitKey() {
    // Dropped first, so that a failed return below leaves no key loaded instead of an earlier one.
    setKey(nullptr);
    const auto dir = paths::keyDir();
    if (!dir) return fail("home folder unknown");
    MV_TRY_STATUS(fileio::makeDirs(*dir, 0700));
    (void)fileio::makePrivateDir(*dir);  // a folder made by an older version is narrowed where we may
    const auto file = *dir / "secure.key";

    struct stat info {};
    // lstat does not follow a link, so even a dangling link counts as an existing file and no key
    // is made. Only ENOENT leads to a new key.
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno != ENOENT) return fail("cannot read " + file.string() + ": " + std::strerror(errno));
        auto fresh = std::make_shared<Key>();
        if (RAND_bytes(fresh->bytes.data(), static_cast<int>(kKeySize)) != 1)
            return fail("random source failed");
        const std::string_view bytes(reinterpret_cast<const char*>(fresh->bytes.data()), kKeySize);
        // The new key is put to use only once it is on disk; otherwise values could be sealed
        // under a key that the next start does not have.
        if (MV_TRY(fileio::createExclusive(file, bytes, 0600))) {
            setKey(std::move(fresh));
            return {};
        }
        // Another start created the key first: use theirs, as read below.
    }

    std::string bytes = MV_TRY(fileio::readFile(file));
    if (bytes.size() == kKeySize) {
        setKey(keyFrom(bytes));
    } else {
        // Never overwritten: values encrypted under the real key may still be recoverable from it.
        logLine("[Security] {} holds {} bytes instead of 32; encryption stays off", file.string(),
                bytes.size());
    }
    // The Key holds its own copy by now, so this one is wiped.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    // Also reached after a key file of the wrong length, so success here does not mean a key is
    // loaded; KeyLoaded tells.
    return {};
}

bool KeyLoaded() { return currentKey() != nullptr; }

Result<std::string> Encrypt(std::string_view plain) {
    if (plain.empty()) return std::string();
    const auto key = currentKey();
    if (!key) return fail("encryption key not loaded");

    // Five plain bytes give 12 + 5 + 16 = 33 sealed bytes, which become 44 Base64 characters.
    std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh nonce for each value: GCM loses its protection when a nonce repeats under one key.
    // Equal texts therefore give different results.
    if (RAND_bytes(out, static_cast<int>(kNonceSize)) != 1) return fail("random source failed");

    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The tag exists only after the final step, so it is fetched last. GCM cipher text is as long
    // as the plain text, which puts the tag at kNonceSize + plain.size().
    if (!ctx || EVP_EncryptInit_ex2(ctx.get(), aes256gcm(), key->bytes.data(), out, nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out + kNonceSize, &length,
                          reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + kNonceSize + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                            out + kNonceSize + plain.size()) != 1) {
        return fail("encryption failed");
    }
    return base64::encode(sealed);
}

std::string Decrypt(std::string_view stored) {
    if (stored.empty()) return {};
    const auto key = currentKey();
    if (!key) return std::string(stored);
    const auto sealed = base64::decode(stored);
    // Less than 28 bytes cannot hold a nonce and a tag, so the text is taken as not sealed.
    if (!sealed || sealed->size() < kNonceSize + kTagSize) return std::string(stored);

    const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
    // For 33 sealed bytes this is 5, and the tag starts at offset 17.
    const std::size_t cipherSize = sealed->size() - kNonceSize - kTagSize;
    std::string plain(cipherSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    std::array<unsigned char, kTagSize> tag{};
    std::memcpy(tag.data(), in + kNonceSize + cipherSize, kTagSize);

    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    int finalLength = 0;
    // The update step already writes plain bytes, but they are unverified until the final step has
    // compared the tag, which must be set before it.
    if (!ctx || EVP_DecryptInit_ex2(ctx.get(), aes256gcm(), key->bytes.data(), in, nullptr) != 1 ||
        EVP_DecryptUpdate(ctx.get(), out, &length, in + kNonceSize, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), out + length, &finalLength) != 1) {
        // Authentication failed: never hand out the unverified bytes.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::string(stored);
    }
    return plain;
}

}  // namespace mv::securecrypto
