// Small timing helpers shared by the whole-process benchmarks.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "util/file_io.hpp"

namespace mv::bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The value below which the share `p` (0 to 1) of `v` lies, as the benchmarks report p50 and p99.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// The file's bytes, or nothing when it cannot be read.
inline std::string readAll(const std::filesystem::path& p) { return fileio::readFile(p).value_or(""); }

}  // namespace mv::bench
