// Attendance records: one row per student and school day of absence (or off-campus learning), with its
// kind, reason, the days it counts for and the papers handed in. Date, kind and reason are stored
// through the field cipher, so every filter on the date runs after decryption.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

// One row as the interface sees it: texts decrypted, `created_at` as RFC 3339.
struct AttendanceRecord {
    std::string id;
    std::string student_id;
    std::string date;
    std::string absence_type;
    std::string remark;
    double counted_days = 1.0;
    bool has_app = false;
    bool has_report = false;
    bool has_abs_report = false;
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(AttendanceRecord, id, student_id, date, absence_type, remark, counted_days,
                                   has_app, has_report, has_abs_report, created_at)

// The error of every writing attendance operation while the main store is not open.
inline constexpr const char* kAttendanceStoreNotOpen = "local attendance db not initialized";

// Records one day: a second save for the same student and day updates that row in place (new kind,
// counting one day, new time; the reason changes only with the kind). "교외체험학습" without a reason
// gets the reason "교외체험학습".
Status SaveAttendanceRecord(App& app, std::string_view studentId, std::string_view date, std::string_view absenceType,
                            std::string_view remark);

// Every student's rows whose date starts with `monthPrefix` ("2026-03"; "" keeps all), in stored order.
std::vector<AttendanceRecord> GetMonthAttendanceRecords(App& app, std::string_view monthPrefix);

// Every student's rows of the school year `year`: from "Y-03-01" to "Y+1-02-29" as texts, both
// included, in stored order.
std::vector<AttendanceRecord> GetSchoolYearRecords(App& app, int year);
// The same rows of one student only, or of all when `studentId` is empty (the filter runs in the store).
std::vector<AttendanceRecord> schoolYearRows(App& app, int year, std::optional<std::string_view> studentId);

// Replaces the rows `oldIds` by one row per date in one transaction, each counting totalDays ÷ dates and
// carrying the three paper flags. Any failure leaves the old rows as they were.
Status ReplaceAttendanceEvent(App& app, const std::vector<std::string>& oldIds, std::string_view studentId,
                              const std::vector<std::string>& dates, std::string_view absenceType,
                              std::string_view remark, double totalDays, bool hasApp, bool hasReport,
                              bool hasAbsReport);

// Deletes one row; an unknown id succeeds.
Status DeleteAttendanceRecord(App& app, std::string_view id);

// The set operations over the rows of one event, each one transaction (an empty list does nothing).
Status SaveAttendanceRemarks(App& app, const std::vector<std::string>& ids, std::string_view remark);
// Each row gets totalDays ÷ the number of ids.
Status SaveAttendanceDays(App& app, const std::vector<std::string>& ids, double totalDays);
Status SaveAttendanceType(App& app, const std::vector<std::string>& ids, std::string_view absenceType);
// `docType` is "app", "report" or "abs_report"; anything else fails with "invalid doc type".
Status SaveAttendanceDocs(App& app, const std::vector<std::string>& ids, std::string_view docType, bool value);

}  // namespace mv
