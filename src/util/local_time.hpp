// The computer's local time as the stores and files write it.
#pragma once

#include <string>

namespace mv {

// Now as RFC 3339 with the local offset ("Z" when the offset is zero), to the second.
std::string nowRfc3339Local();

// Now formatted by strftime's `format` in local time ("%Y%m%d" → "20261218").
std::string nowLocalFormatted(const char* format);

}  // namespace mv
