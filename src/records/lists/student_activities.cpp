/*
 * Keeps activity facts per student and builds one text from them. Saving trims the texts and
 * normalises the date; the NEIS text is made by listing the student's rows, formatting each one
 * and joining the results. The formatting functions need no store and normalise their input again,
 * so they also accept activities that were never saved. The listing's order is the order of the
 * finished text.
 */
#include "records/lists/student_activities.hpp"

#include "core/startup/app.hpp"
#include "records/neis/neis_date.hpp"
#include "records/record_store.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mv {

std::vector<StudentActivity> GetStudentActivities(App& app, std::string_view studentId) {
    std::vector<StudentActivity> out;
    Database* db = app.store();
    if (db == nullptr) return out;
    // Undated activities come first, since NULL and "" sort below any date text; created_at and
    // then rowid settle equal dates.
    auto statement = db->prepare("SELECT id, student_id, area, COALESCE(activity_date, ''), title, "
                                 "COALESCE(detail, ''), COALESCE(source, ''), "
                                 "COALESCE(" MV_RFC3339("created_at") ", '') FROM local_student_activities "
                                 "WHERE student_id = ? ORDER BY activity_date ASC, created_at ASC, rowid ASC",
                                 studentId);
    if (!statement) return out;
    records::eachRow(*statement, [&out](Statement& row) {
        // Columns 3, 5, 6 and 7 have COALESCE defaults, so only id, student id, area and title are
        // tested. A row lacking one of them is dropped whole.
        if (row.isNull(0) || row.isNull(1) || row.isNull(2) || row.isNull(4)) return;
        out.push_back({row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5), row.text(6),
                       row.text(7)});
    });
    return out;
}

Result<std::string> SaveStudentActivity(App& app, std::string_view studentId, std::string_view area,
                                        std::string_view date, std::string_view title, std::string_view detail,
                                        std::string_view source) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    std::string_view trimmedArea = text::trimSpace(area);
    // Only a blank area is replaced; any other text is stored trimmed, without a check against
    // known areas.
    if (trimmedArea.empty()) trimmedArea = "autonomy";
    const std::string_view trimmedTitle = text::trimSpace(title);
    if (trimmedTitle.empty()) return fail("title is required");
    std::string id = newUuidV4();
    MV_TRY_STATUS(db->run("INSERT INTO local_student_activities "
                          "(id, student_id, area, activity_date, title, detail, source) VALUES (?, ?, ?, ?, ?, ?, ?)",
                          id, studentId, trimmedArea, normalizeNeisDate(date), trimmedTitle,
                          text::trimSpace(detail), text::trimSpace(source)));
    return id;
}

Status DeleteStudentActivity(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(records::kStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_student_activities WHERE id = ?", id));
    return {};
}

std::string formatStudentActivity(const StudentActivity& activity) {
    const std::string_view title = text::trimSpace(activity.title);
    if (title.empty()) return {};
    std::string line(title);
    // The date is normalised here too because the struct may hold one in another form; when the
    // result is empty, the brackets go with it. Title "토론", date "2026.03.01." and detail "사회"
    // give "토론(2026.03.01.) 사회"; without a date, "토론 사회".
    if (const std::string date = normalizeNeisDate(activity.activity_date); !date.empty())
        ((line += '(') += date) += ')';
    if (const std::string_view detail = text::trimSpace(activity.detail); !detail.empty())
        (line += ' ') += detail;
    return line;
}

std::string formatStudentActivities(std::span<const StudentActivity> activities) {
    std::string out;
    for (const auto& activity : activities) {
        const std::string line = formatStudentActivity(activity);
        // Skipping before the separator is written keeps a blank title from leaving "; ; " in the
        // text.
        if (line.empty()) continue;
        if (!out.empty()) out += "; ";
        out += line;
    }
    return out;
}

std::string FormatStudentActivitiesForNeis(App& app, std::string_view studentId) {
    // Activities of every area are merged here, and the area itself does not appear in the text.
    return formatStudentActivities(GetStudentActivities(app, studentId));
}

}  // namespace mv
