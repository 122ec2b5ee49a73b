// Imports of the lists teachers export from NEIS as XLSX workbooks: volunteer work, the accumulated
// records of autonomous activities ("누가기록") and the school schedule. A preview finds the header row
// and columns by tolerant matching of Korean header words and matches each row to a student; the
// import then stores the rows the teacher kept, skipping rows that are already there.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"
#include "util/xlsx_reader.hpp"

namespace mv {

class App;

// ---- reading and header matching ----

// Trimmed, every white-space character and the brackets ( ) （ ） [ ] { } removed, ASCII lower-cased:
// "학생 성명(한글)" → "학생성명한글".
std::string normalizeHeaderCell(std::string_view cell);

// True when the normalized `cell` contains a header word of `field` ("number", "name", "date", "place",
// "content", "hours", "title", "category", "detail"); an unknown field matches nothing.
bool headerMatchesField(std::string_view cell, std::string_view field);

// The first sheet (workbook order) of a workbook given as Base64, its cells as displayed. Errors are
// the texts the preview shows: "base64 디코드 실패: …", "엑셀 열기 실패: …", "시트가 없습니다",
// "행 읽기 실패: …".
Result<std::vector<XlsxRow>> readFirstSheet(std::string_view base64, const XlsxLimits& limits = {});

// The index of the first row with at least two cells that match some field; -1 when none does.
int findHeaderRow(const std::vector<XlsxRow>& rows);

// Field → zero-based column: for each field in order, the leftmost unclaimed column whose header
// matches it. Fields without a column are left out.
std::map<std::string, int> mapColumns(const XlsxRow& header, std::span<const std::string_view> fields);

// The leading integer of a text cut at its first "." ("3.0" → 3); 0 for anything else ("3번" → 0).
int parseIntSafe(std::string_view text);

// ---- matching rows to students ----

struct MatchedStudent {
    std::string id;
    std::string label;  // "3-2 17번 김민수": who the row went to, shown in the preview
};

class StudentMatcher {
public:
    // Adds an active roster row; a later row with the same number replaces the earlier one for
    // matching by number.
    void add(std::string id, int number, std::string_view name, std::string label);

    // A unique name wins whatever the number; a shared name needs the number (above 0) to pick one; an
    // empty or unknown name falls back to the number alone. None: empty id.
    MatchedStudent match(int number, std::string_view name) const;

private:
    struct Entry {
        std::string id;
        int number;
        std::string label;
    };
    std::unordered_map<int, Entry> idByNumber_;
    std::unordered_map<std::string, std::vector<Entry>> idsByName_;
};

// The matcher of the active students of the roster (every class).
StudentMatcher loadStudentMatcher(App& app);

// ---- previews ----

struct VolunteerRow {
    int number = 0;
    std::string name, date, place, content, hours, student_id, student;
    bool matched = false;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(VolunteerRow, number, name, date, place, content, hours, student_id, student, matched)

struct ActivityRow {
    int number = 0;
    std::string name, date, title, detail, student_id, student;
    bool matched = false;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ActivityRow, number, name, date, title, detail, student_id, student, matched)

struct ScheduleRow {
    std::string name, date, category;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ScheduleRow, name, date, category)

template <class Row>
struct MatchedPreview {
    std::vector<std::string> headers;
    std::map<std::string, int> mapping;
    std::vector<Row> rows;
    int matched = 0;
    int unmatched = 0;
    std::string error;
};
template <class Row>
void to_json(nlohmann::json& j, const MatchedPreview<Row>& p) {
    j = {{"headers", p.headers}, {"mapping", p.mapping}, {"rows", p.rows},
         {"matched", p.matched}, {"unmatched", p.unmatched}, {"error", p.error}};
}
using VolunteerPreview = MatchedPreview<VolunteerRow>;
using ActivityPreview = MatchedPreview<ActivityRow>;

struct SchedulePreview {
    std::vector<std::string> headers;
    std::vector<ScheduleRow> rows;
    std::string error;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SchedulePreview, headers, rows, error)

struct ImportResult {
    int inserted = 0;
    int skipped = 0;
    std::string message;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(ImportResult, inserted, skipped, message)

VolunteerPreview PreviewVolunteerXlsx(App& app, std::string_view base64);
ActivityPreview PreviewAutonomyXlsx(App& app, std::string_view base64);
SchedulePreview PreviewScheduleXlsx(App& app, std::string_view base64);

// ---- imports (JSON lists of the rows the teacher kept) ----

// {student_id, content, hours, place, date} → volunteer record items.
ImportResult ImportVolunteerRows(App& app, std::string_view rowsJson);
// {student_id, activity_date, title, detail} → activities of the area "autonomy", source "누가기록".
ImportResult ImportStudentActivities(App& app, std::string_view rowsJson);
// {name, date, category, grade} → school events.
ImportResult ImportSchoolEvents(App& app, std::string_view rowsJson);

}  // namespace mv
