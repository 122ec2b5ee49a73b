// The attendance remark for NEIS ("출결상황 특기사항"): a student's rows of one school year summed per kind
// of absence, with the reasons, and staged in the NEIS drafts buffer under the record type "attendance".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/attendance/attendance.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// "질병결석 2일(독감), 교외체험학습 1일(교외체험학습)": one part per kind in the order of its first row,
// its summed days (a row of 0 days counts 1) and its distinct reasons; "개근" when no row has a kind.
std::string buildAttendanceRemark(const std::vector<AttendanceRecord>& rows);

// Whole numbers as integers ("3", "-2"), others as the shortest text that reads back as the same number,
// never in exponent form ("1.5", "0.25").
std::string formatDays(double days);

// The trimmed, non-empty texts without repeats, first occurrence kept, in order.
std::vector<std::string> dedupeStrings(const std::vector<std::string>& texts);

// The remark of one student's rows of the school year `year`, in the order the store gives them.
std::string BuildAttendanceRemark(App& app, std::string_view studentId, int year);

struct StagedRemark {
    std::string remark;
    Status staged;  // the drafts buffer's answer; the remark is there even when staging failed
};

// Builds the remark and stages it as the student's NEIS draft of type "attendance" (empty area).
StagedRemark GenerateAndStageAttendanceRemark(App& app, std::string_view studentId, int year);

}  // namespace mv
