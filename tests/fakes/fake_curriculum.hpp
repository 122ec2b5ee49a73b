// The sync service's curriculum lists as the fake serves them: a fixed, realistic set of achievement
// standards ("성취기준") of the 2022 curriculum for the three school levels and their achievement levels
// ("평가기준", A to E), the same on every call. Known entries for tests:
//   "4국01-01" (초등학교, 국어, 듣기·말하기), "4국01-02", "6수01-01" (초등학교, 수학), "9국03-01" (중학교, 국어, 쓰기),
//   "10공국1-01-01"… (고등학교, 국어).
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace mv::test {

// The standards as the service sends them (`achievement_code`, `version`, `subject`, `grade_band`,
// `area_name`, `content`).
nlohmann::json fakeCurriculumStandards();

// Five levels (A–E) for each standard (`achievement_code`, `version`, `level`, `descriptor`).
nlohmann::json fakeCurriculumLevels();

// A synthetic list of `count` standards (and their levels) for load tests: generated codes, several
// subjects and all three school levels.
nlohmann::json syntheticCurriculumStandards(std::size_t count);
nlohmann::json syntheticCurriculumLevels(std::size_t count);

}  // namespace mv::test
