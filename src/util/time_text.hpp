// Times as the text the store and the interface exchange.
#pragma once

#include <chrono>
#include <string>

namespace mv {

// RFC 3339 in local time with its zone offset ("2026-03-05T10:02:03+09:00"; "Z" at offset 0).
std::string formatRfc3339Local(std::chrono::system_clock::time_point t);

}  // namespace mv
