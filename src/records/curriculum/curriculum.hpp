// The national curriculum's achievement standards and their achievement levels: reference data pulled
// on request from the sync service into three local tables, and the queries the record screens ask of
// them. Plain data, shared by all students.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct CurriculumVersion {
    std::string id;
    std::string revision;
    std::string applies_grade_years;
    std::string notice_date;
    std::string source_url;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CurriculumVersion, id, revision, applies_grade_years, notice_date, source_url,
                                   created_at)

struct CurriculumStandard {
    std::string achievement_code;
    std::string version_id;
    std::string subject;
    std::string grade_band;
    std::string area_name;
    std::string content;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(CurriculumStandard, achievement_code, version_id, subject, grade_band, area_name,
                                   content)

struct AchievementLevel {
    std::string achievement_code;
    std::string version_id;
    std::string level;
    std::string descriptor;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AchievementLevel, achievement_code, version_id, level, descriptor)

// Where the sync service publishes the two lists, and the most of a reply the pull reads.
inline constexpr const char* kCurriculumStandardsPath = "/api/sync/curriculum/standards";
inline constexpr const char* kCurriculumLevelsPath = "/api/sync/curriculum/levels";
inline constexpr std::size_t kCurriculumReplyLimit = 64u << 20;
// The version of an element that names none.
inline constexpr const char* kDefaultCurriculumVersion = "2022";

// Standards filtered by equality on whichever of the two is not empty; no order.
std::vector<CurriculumStandard> GetCurriculumStandards(App& app, std::string_view subject,
                                                       std::string_view gradeBand);

// The levels of one standard (of every version when `versionId` is empty), by level name.
std::vector<AchievementLevel> GetAchievementLevels(App& app, std::string_view code, std::string_view versionId);

// Every version, newest first.
std::vector<CurriculumVersion> GetCurriculumVersions(App& app);

// Pull the lists from the sync service and add or replace their rows in one transaction; rows missing
// from the reply stay. Never fails: the teacher reads the outcome in the returned message. A failed pull
// writes nothing, so the rows of an earlier pull stay as they were.
std::string SyncCurriculumStandardsFromServer(App& app);
std::string SyncCurriculumLevelsFromServer(App& app);

}  // namespace mv
