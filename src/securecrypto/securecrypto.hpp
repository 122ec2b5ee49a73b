// The field cipher: sensitive single values stored as Base64(nonce ‖ AES-256-GCM ciphertext ‖ tag)
// under one random 32-byte key per user, kept in "secure.key".
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv::securecrypto {

// Loads "secure.key", creating it with fresh random bytes when it does not exist. A key file of any
// other length than 32 bytes is left as it is and leaves no key loaded.
Status InitKey();

// True only while a key of exactly 32 bytes is loaded.
bool KeyLoaded();

// Empty stays empty; otherwise fails without a loaded key, and never hands back the plain text.
Result<std::string> Encrypt(std::string_view plain);

// The plain text, or the input unchanged when it is not cipher text of this key (older plain values,
// values from another computer, damaged texts).
std::string Decrypt(std::string_view stored);

}  // namespace mv::securecrypto
