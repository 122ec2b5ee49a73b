// Random version-4 UUIDs, the ids of the rows this computer makes.
#pragma once

#include <string>

namespace mv {

// 36 characters, lower-case hex in the 8-4-4-4-12 form, from the system's cryptographic random source.
std::string newUuidV4();

}  // namespace mv
