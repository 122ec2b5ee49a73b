// The one date form of the school-record lists, as NEIS writes it: 2026.03.05.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// `date` trimmed, "-" written as ".", one trailing "." dropped; when that leaves exactly three parts,
// the first of 4 bytes and the others not empty, one-byte month and day get a leading "0" and the
// result is "YYYY.MM.DD.". Anything else comes back in the dotted form of the first steps, unchecked
// ("26-3-5" → "26.3.5", "2026.3" stays, "3월 5일" stays); the empty text stays empty.
std::string normalizeNeisDate(std::string_view date);

}  // namespace mv
