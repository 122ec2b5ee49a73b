// Password hashes kept on this computer: bcrypt at cost 12 for new hashes, and the check that also
// accepts the lower-case hexadecimal SHA-256 texts that older versions stored.
#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv::password {

// A bcrypt hash ("$2b$12$…") of `password` exactly as given.
Result<std::string> hashBcrypt(std::string_view password);

// Whether `password` matches `storedHash`: an empty hash never matches; a hash beginning "$2" is checked
// as bcrypt; any other hash must equal the lower-case hexadecimal SHA-256 of the password. The final
// comparison takes the same time wherever the texts differ.
bool verify(std::string_view storedHash, std::string_view password);

// Lower-case hexadecimal SHA-256 of `bytes` (64 characters).
std::string sha256Hex(std::string_view bytes);

}  // namespace mv::password
