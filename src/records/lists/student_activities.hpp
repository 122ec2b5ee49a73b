// Each student's participation in activities, one fact per row (typed by the teacher, attached from a
// school event or imported from NEIS), and the short text NEIS expects from them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct StudentActivity {
    std::string id;
    std::string student_id;
    std::string area;           // record area, "autonomy" unless given
    std::string activity_date;  // NEIS form, or ""
    std::string title;
    std::string detail;  // the student's part or contribution
    std::string source;  // "수기", "학사일정" or "누가기록"
    std::string created_at;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(StudentActivity, id, student_id, area, activity_date, title, detail, source,
                                   created_at)

// The student's activities of every area by date, then time of insertion, ascending; empty without the
// store.
std::vector<StudentActivity> GetStudentActivities(App& app, std::string_view studentId);

// Stores an activity (area "autonomy" when blank, date in the NEIS form, texts trimmed) and returns its
// id. A blank title is refused ("title is required"); the student id is not checked.
Result<std::string> SaveStudentActivity(App& app, std::string_view studentId, std::string_view area,
                                        std::string_view date, std::string_view title, std::string_view detail,
                                        std::string_view source);

// Deletes one activity; an unknown id succeeds.
Status DeleteStudentActivity(App& app, std::string_view id);

// "title(date) detail": the date only when there is one, the detail after a blank only when there is
// one; "" for a blank title (the activity is left out).
std::string formatStudentActivity(const StudentActivity& activity);

// The activities' texts in the given order, the empty ones left out, joined with "; ".
std::string formatStudentActivities(std::span<const StudentActivity> activities);

// The student's activities as NEIS text, oldest first; "" without any.
std::string FormatStudentActivitiesForNeis(App& app, std::string_view studentId);

}  // namespace mv
