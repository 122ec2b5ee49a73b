/*
 * Takes one clock reading per call and formats it from a single local broken-down time, so date,
 * time and offset agree.
 */
#include "util/local_time.hpp"

#include <ctime>

namespace mv {

namespace {

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

std::string nowLocalFormatted(const char* format) {
    const std::tm local = localNow();
    char out[64];
    // Text over 63 characters does not fit: strftime then returns 0 and the result is empty.
    const std::size_t n = std::strftime(out, sizeof(out), format, &local);
    return std::string(out, n);
}

std::string nowRfc3339Local() {
    const std::tm local = localNow();
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%S", &local);
    const long offset = local.tm_gmtoff;
    if (offset == 0) return std::string(stamp) + "Z";
    // Dropping the sign first keeps the digits non-negative: -12600 seconds gives 210 minutes,
    // written "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    const auto twoDigits = [](long v) {
        return std::string(1, static_cast<char>('0' + v / 10 % 10)) + static_cast<char>('0' + v % 10);
    };
    return std::string(stamp) + (offset < 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" +
           twoDigits(minutes % 60);
}

}  // namespace mv
