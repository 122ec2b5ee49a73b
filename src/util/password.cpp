#include "util/password.hpp"

#include <crypt.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <memory>
#include <optional>

namespace mv::password {

namespace {

constexpr unsigned long kBcryptCost = 12;

bool equalConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// crypt_rn with its large work area on the heap; nothing when the library refuses the setting.
std::optional<std::string> runCrypt(std::string_view password, const char* setting) {
    auto data = std::make_unique<crypt_data>();
    const std::string phrase(password);
    const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
    // libcrypt reports failure with a null pointer or a text beginning "*".
    if (out == nullptr || out[0] == '*') return std::nullopt;
    std::string result(out);
    OPENSSL_cleanse(data.get(), sizeof(crypt_data));
    return result;
}

}  // namespace

Result<std::string> hashBcrypt(std::string_view password) {
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> salt{};
    // Null random bytes: libcrypt draws the salt from the system's random source itself.
    if (crypt_gensalt_rn("$2b$", kBcryptCost, nullptr, 0, salt.data(), static_cast<int>(salt.size())) ==
        nullptr)
        return fail("password hashing failed");
    auto hash = runCrypt(password, salt.data());
    if (!hash) return fail("password hashing failed");
    return *hash;
}

bool verify(std::string_view storedHash, std::string_view password) {
    if (storedHash.empty()) return false;
    if (storedHash.starts_with("$2")) {
        const std::string setting(storedHash);
        const auto computed = runCrypt(password, setting.c_str());
        return computed && equalConstantTime(*computed, storedHash);
    }
    return equalConstantTime(sha256Hex(password), storedHash);
}

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace mv::password
