// The one reader for JSON text that comes from outside the core: operation arguments that carry JSON in
// a text, stored bodies, peers' answers and the tools' output. It refuses text beyond a size limit and
// values nested beyond a depth limit while it parses (nothing recursive ever sees deeper values: copies,
// comparisons and dump() of nlohmann values recurse once per level).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

inline constexpr std::size_t kMaxJsonDepth = 64;            // levels of arrays and objects
inline constexpr std::size_t kMaxJsonBytes = 64ull << 20;    // as much as an operation call may carry

// The parsed value, or a Korean error naming what is wrong (not JSON, too large, nested too deeply).
Result<nlohmann::json> readJson(std::string_view text);

// Only the limits: text within them passes, JSON or not (for stores that keep text as it came and read
// it leniently later); beyond them, readJson's error.
Status checkJsonLimits(std::string_view text);

// For callers that treat unreadable text like any other unexpected value: the parsed value, or a
// discarded value (is_discarded()) when readJson would fail.
nlohmann::json readJsonOrDiscarded(std::string_view text);

}  // namespace mv
