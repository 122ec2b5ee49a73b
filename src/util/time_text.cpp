/*
 * Writes a clock time as whole-second local text; localtime_r supplies both the date fields and
 * the zone offset.
 */
#include "util/time_text.hpp"

#include <cstdio>
#include <ctime>

namespace mv {

std::string formatRfc3339Local(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = buffer;
    const long offset = tm.tm_gmtoff;
    if (offset == 0) return out + "Z";
    // Splitting the absolute value keeps the sign out of the minutes: -12600 seconds is 210
    // minutes, written "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    std::snprintf(buffer, sizeof(buffer), "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out + buffer;
}

}  // namespace mv
