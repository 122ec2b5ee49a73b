/*
 * Turns a Base64 workbook into preview rows, and the JSON rows sent back later into stored
 * records. A preview reads the first sheet, finds the header row, assigns columns to fields and,
 * for volunteer work and activities, looks up the student of each row; it writes nothing. An
 * import checks the whole JSON list first, then handles row by row, skipping those that lack a
 * required value, are already stored or fail to save. The two halves share no state, so student
 * ids and edited values travel through the caller.
 */
#include "records/neis/neis_import.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "core/startup/app.hpp"
#include "records/neis/neis_date.hpp"
#include "records/lists/record_items.hpp"
#include "records/record_store.hpp"
#include "records/lists/school_events.hpp"
#include "records/lists/student_activities.hpp"
#include "util/base64.hpp"
#include "util/json_read.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

using nlohmann::json;

// One field and the words that identify its column. The words are searched for inside a normalized
// cell, so they must be free of spaces and brackets, with ASCII letters in lower case.
struct FieldWords {
    std::string_view field;
    std::vector<std::string_view> words;
};

// The header words of each field, as NEIS and teachers write them.
const std::array<FieldWords, 9>& headerAliases() {
    // Words may overlap between fields: "활동내용" belongs to both content and detail, and "활동" is
    // also part of "활동일자". Which field gets such a column is settled by the order of the field
    // lists below, not by the order here.
    static const std::array<FieldWords, 9> aliases{{
        {"number", {"학번", "번호", "학생번호"}},
        {"name", {"이름", "성명", "학생명"}},
        {"date", {"일자", "날짜", "활동일자", "봉사일자", "기간", "연월일"}},
        {"place", {"장소", "주관", "주관기관", "장소및주관기관", "실시장소"}},
        {"content", {"활동내용", "봉사활동내용", "활동제목", "봉사내용", "내용", "활동"}},
        {"hours", {"시간", "봉사시간", "인정시간", "활동시간"}},
        {"title", {"행사명", "행사", "일정명", "주요행사", "활동명", "제목", "주제", "행사내용"}},
        {"category", {"구분", "영역", "유형", "비고"}},
        {"detail", {"특기사항", "세부내용", "상세", "활동내용", "내용"}},
    }};
    return aliases;
}

// The order is the order of claiming columns in mapColumns. With the headers "활동일자" and "활동내용",
// date takes the first, so content, whose word "활동" occurs in both, is left with the second.
// Moving content ahead of date would give it the date column.
constexpr std::array<std::string_view, 6> kVolunteerFields{"number", "name", "date", "place", "content", "hours"};
constexpr std::array<std::string_view, 5> kActivityFields{"number", "name", "date", "title", "detail"};
constexpr std::array<std::string_view, 3> kScheduleFields{"title", "date", "category"};

// Gives an empty text for a field without a column and for a row that ends before that column, so
// callers need no bounds checks of their own.
std::string cellOf(const XlsxRow& row, const std::map<std::string, int>& mapping, const char* field) {
    const auto found = mapping.find(field);
    if (found == mapping.end() || static_cast<std::size_t>(found->second) >= row.size()) return {};
    return std::string(text::trimSpace(row[static_cast<std::size_t>(found->second)]));
}

std::string countsMessage(int inserted, int skipped) {
    // In UTF-8 the fixed words take 25 bytes and two ints at most 22, so the 64 bytes hold the
    // message and its terminator.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d건 추가, %d건 건너뜀", inserted, skipped);
    return buffer;
}

// The first steps of every preview: the sheet, its header row and the columns of `fields`.
struct SheetTable {
    std::vector<XlsxRow> rows;
    int header = -1;
    std::map<std::string, int> mapping;
};

// On success `header` is a valid index into `rows`, which the previews rely on when they index
// without checking. A sheet without a recognizable header row is an error, not an empty table.
Result<SheetTable> readTable(std::string_view base64, std::span<const std::string_view> fields) {
    SheetTable table;
    table.rows = MV_TRY(readFirstSheet(base64));
    table.header = findHeaderRow(table.rows);
    if (table.header < 0) return fail("헤더 행을 찾지 못했습니다");
    table.mapping = mapColumns(table.rows[static_cast<std::size_t>(table.header)], fields);
    return table;
}

// The shared course of the previews that match students. `fill` copies the fields special to the
// row type and returns false to drop the row; number and name are set before it runs because its
// decision reads them.
template <class Row, class Fill>
MatchedPreview<Row> matchedPreview(App& app, std::string_view base64, std::span<const std::string_view> fields,
                                   Fill&& fill) {
    MatchedPreview<Row> preview;
    auto table = readTable(base64, fields);
    if (!table) {
        preview.error = table.error().message;
        return preview;
    }
    preview.headers = table->rows[static_cast<std::size_t>(table->header)];
    preview.mapping = table->mapping;
    // Loaded once per preview, so all rows are matched against the same roster.
    const StudentMatcher matcher = loadStudentMatcher(app);
    for (std::size_t at = static_cast<std::size_t>(table->header) + 1; at < table->rows.size(); ++at) {
        const XlsxRow& cells = table->rows[at];
        const auto cell = [&](const char* field) { return cellOf(cells, table->mapping, field); };
        Row row;
        row.number = parseIntSafe(cell("number"));
        row.name = cell("name");
        if (!fill(row, cell)) continue;
        const MatchedStudent student = matcher.match(row.number, row.name);
        row.matched = !student.id.empty();
        row.student_id = student.id;
        row.student = student.label;
        // Dropped rows have left the loop by now, so the two counts add up to the number of
        // preview rows.
        ++(row.matched ? preview.matched : preview.unmatched);
        preview.rows.push_back(std::move(row));
    }
    return preview;
}

// The rows of an import as JSON objects, or the parse error. Fields that are there must have the type
// of the row shape (texts, and a whole number for `grade`); missing ones count as empty.
Result<std::vector<json>> importRows(std::string_view rowsJson, std::span<const char* const> textFields) {
    auto read = readJson(rowsJson);
    if (!read) return fail("JSON 파싱 실패: " + read.error().message);
    json parsed = std::move(*read);
    if (parsed.is_null()) return std::vector<json>();
    if (!parsed.is_array()) return fail("JSON 파싱 실패: 행 목록(배열)이 아닙니다");
    std::vector<json> rows;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        json& row = parsed[i];
        const auto wrong = [i](const char* field) {
            return fail("JSON 파싱 실패: " + std::to_string(i + 1) + "번째 행의 " + field + " 값이 올바르지 않습니다");
        };
        // A null row becomes an empty object; it then lacks its required text and ends up counted
        // as skipped.
        if (row.is_null()) row = json::object();
        if (!row.is_object()) return fail("JSON 파싱 실패: " + std::to_string(i + 1) + "번째 행이 객체가 아닙니다");
        for (const char* field : textFields) {
            const auto found = row.find(field);
            if (found != row.end() && !found->is_null() && !found->is_string()) return wrong(field);
        }
        // A number written as 3.0 is a float to the JSON library and is refused here, while 3
        // passes.
        if (const auto grade = row.find("grade"); grade != row.end() && !grade->is_null() && !grade->is_number_integer())
            return wrong("grade");
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string textOf(const json& row, const char* field) {
    const auto found = row.find(field);
    return found != row.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool exists(Database& db, std::string_view sql, std::string_view a, std::string_view b, std::string_view c = {}) {
    // A null data pointer marks the omitted third argument. An empty std::string still has a
    // non-null pointer, so an empty date is bound as a value and the number of parameters fits the
    // SQL. A failed query counts as not found.
    auto found = c.data() == nullptr ? db.scalar<std::int64_t>(sql, a, b) : db.scalar<std::int64_t>(sql, a, b, c);
    return found && found->has_value();
}

// Runs `importRow` (true: stored) on each row of `rowsJson`; the counts and their message.
template <class F>
ImportResult importEach(App& app, std::string_view rowsJson, std::span<const char* const> textFields, F&& importRow) {
    Database* db = app.store();
    if (db == nullptr) return {0, 0, records::kStoreNotOpen};
    auto rows = importRows(rowsJson, textFields);
    if (!rows) return {0, 0, rows.error().message};
    ImportResult result;
    // There is no rollback here: a row that is not stored adds to `skipped`, and the loop goes on
    // with the next one.
    for (const json& row : *rows) ++(importRow(*db, row) ? result.inserted : result.skipped);
    result.message = countsMessage(result.inserted, result.skipped);
    return result;
}

}  // namespace

std::string normalizeHeaderCell(std::string_view cell) {
    const std::string_view trimmed = text::trimSpace(cell);
    std::string out;
    out.reserve(trimmed.size());
    for (std::size_t at = 0; at < trimmed.size();) {
        const std::string_view rest = trimmed.substr(at);
        // Any white space inside, NBSP and U+3000 too: NEIS exports carry them between header words.
        // A white-space character is at most 3 bytes, so a window of 3 is enough to see one.
        const std::string_view window = rest.substr(0, 3);
        // If trimming moves the start of the window, the distance is the byte length of the white
        // space to skip. In "학생 성명" the space is at byte 6, the start moves by 1, and reading
        // resumes at byte 7.
        if (const std::string_view after = text::trimSpace(window); after.data() != window.data()) {
            at += static_cast<std::size_t>(after.data() - window.data());
            continue;
        }
        // The full-width brackets take 3 bytes in UTF-8, so they are compared whole before the
        // step below goes byte by byte.
        if (rest.starts_with("（") || rest.starts_with("）")) {
            at += 3;
            continue;
        }
        const char c = rest[0];
        // Going by bytes keeps Korean text intact: the bytes of a multi-byte UTF-8 character are
        // 0x80 or above and can't equal an ASCII bracket or capital letter.
        ++at;
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}') continue;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

bool headerMatchesField(std::string_view cell, std::string_view field) {
    if (cell.empty()) return false;
    for (const auto& [name, words] : headerAliases()) {
        if (name != field) continue;
        // The words are written in their normalized form already.
        for (const std::string_view word : words)
            if (cell.find(word) != std::string_view::npos) return true;
    }
    return false;
}

Result<std::vector<XlsxRow>> readFirstSheet(std::string_view base64, const XlsxLimits& limits) {
    auto bytes = base64::decode(text::trimSpace(base64));
    if (!bytes) return fail("base64 디코드 실패: 올바른 Base64 글자가 아닙니다");
    auto book = XlsxWorkbook::open(std::move(*bytes), limits);
    if (!book) return fail("엑셀 열기 실패: " + book.error().message);
    // Checked first because the read below asks for sheet 0.
    if (book->sheetNames().empty()) return fail("시트가 없습니다");
    auto rows = book->rows(0);
    if (!rows) return fail("행 읽기 실패: " + rows.error().message);
    return rows;
}

int findHeaderRow(const std::vector<XlsxRow>& rows) {
    for (std::size_t at = 0; at < rows.size(); ++at) {
        int matching = 0;
        for (const std::string& cell : rows[at]) {
            const std::string normalized = normalizeHeaderCell(cell);
            for (const auto& [field, words] : headerAliases()) {
                // A cell counts once however many fields it matches. A title line with the single
                // cell "봉사활동 실적" therefore scores 1 and is passed over, while a row with "번호" and
                // "성명" scores 2 and is taken.
                if (headerMatchesField(normalized, field)) {
                    ++matching;
                    break;
                }
            }
        }
        if (matching >= 2) return static_cast<int>(at);
    }
    return -1;
}

std::map<std::string, int> mapColumns(const XlsxRow& header, std::span<const std::string_view> fields) {
    std::map<std::string, int> mapping;
    std::vector<std::string> normalized;
    for (const std::string& cell : header) normalized.push_back(normalizeHeaderCell(cell));
    std::vector<bool> claimed(header.size(), false);
    for (const std::string_view field : fields) {
        for (std::size_t column = 0; column < normalized.size(); ++column) {
            // A claimed column is out of reach for later fields, so one column can't serve two
            // fields even where their words overlap.
            if (claimed[column] || !headerMatchesField(normalized[column], field)) continue;
            claimed[column] = true;
            mapping.emplace(field, static_cast<int>(column));
            break;
        }
    }
    return mapping;
}

int parseIntSafe(std::string_view text) {
    std::string_view digits = text::trimSpace(text);
    // Without a point, find gives npos and substr keeps the whole text. "3.9" becomes 3 and ".5"
    // becomes 0, as nothing is left to parse.
    digits = digits.substr(0, digits.find('.'));
    // from_chars accepts a minus sign but no plus sign.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed, and a value beyond the range of int sets an error; both
    // cases give 0, which match treats as no number.
    return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty() ? value : 0;
}

void StudentMatcher::add(std::string id, int number, std::string_view name, std::string label) {
    Entry entry{std::move(id), number, std::move(label)};
    const std::string_view trimmed = text::trimSpace(name);
    // The entry is copied here and moved below, so this order matters. Entries with the same name
    // pile up, which is how match knows that a name is shared.
    if (!trimmed.empty()) idsByName_[std::string(trimmed)].push_back(entry);
    idByNumber_.insert_or_assign(number, std::move(entry));
}

MatchedStudent StudentMatcher::match(int number, std::string_view name) const {
    const std::string_view trimmed = text::trimSpace(name);
    if (!trimmed.empty()) {
        if (const auto found = idsByName_.find(std::string(trimmed)); found != idsByName_.end()) {
            if (found->second.size() == 1) return {found->second[0].id, found->second[0].label};
            if (number > 0)
                for (const Entry& entry : found->second)
                    if (entry.number == number) return {entry.id, entry.label};
            // A known but shared name stops here instead of falling back to the number, which
            // could belong to someone with another name. With two namesakes numbered 3 and 17,
            // number 17 picks the second and 5 picks nobody.
            return {};
        }
    }
    if (number <= 0) return {};
    const auto found = idByNumber_.find(number);
    return found == idByNumber_.end() ? MatchedStudent{} : MatchedStudent{found->second.id, found->second.label};
}

// Without the store or on a failed query the matcher stays empty, so a preview still shows its
// rows, all unmatched. The rowid order settles which student a number stands for when several
// classes use it: the last one added.
StudentMatcher loadStudentMatcher(App& app) {
    StudentMatcher matcher;
    Database* db = app.store();
    if (db == nullptr) return matcher;
    auto statement = db->prepare("SELECT id, student_number, name, grade, class_num FROM local_students "
                                 "WHERE is_active = 1 ORDER BY rowid ASC");
    if (!statement) return matcher;
    records::eachRow(*statement, [&matcher](Statement& row) {
        if (row.isNull(0) || row.isNull(1)) return;
        const std::string name = row.isNull(2) ? std::string() : row.text(2);
        const int number = static_cast<int>(row.int64(1));
        char label[64];
        std::snprintf(label, sizeof label, "%d-%d %d번 ", static_cast<int>(row.int64(3)),
                      static_cast<int>(row.int64(4)), number);
        // The name is appended outside the fixed buffer, so a long one isn't cut.
        matcher.add(row.text(0), number, name, label + std::string(text::trimSpace(name)));
    });
    return matcher;
}

VolunteerPreview PreviewVolunteerXlsx(App& app, std::string_view base64) {
    return matchedPreview<VolunteerRow>(app, base64, kVolunteerFields, [](VolunteerRow& row, const auto& cell) {
        row.date = cell("date");
        row.place = cell("place");
        row.content = cell("content");
        row.hours = cell("hours");
        // Date, place or hours alone don't keep a row. A closing line with "합계" under the number
        // header and a sum under hours parses to number 0, has neither name nor content, and is
        // dropped.
        return row.number != 0 || !row.name.empty() || !row.content.empty();
    });
}

ActivityPreview PreviewAutonomyXlsx(App& app, std::string_view base64) {
    return matchedPreview<ActivityRow>(app, base64, kActivityFields, [](ActivityRow& row, const auto& cell) {
        row.date = cell("date");
        row.title = cell("title");
        row.detail = cell("detail");
        // A row with nothing but a date or detail is dropped.
        return row.number != 0 || !row.name.empty() || !row.title.empty();
    });
}

// Schedule rows belong to no student, so App goes unused; the title column becomes the row's
// `name`, and rows without one are left out.
SchedulePreview PreviewScheduleXlsx(App&, std::string_view base64) {
    SchedulePreview preview;
    auto table = readTable(base64, kScheduleFields);
    if (!table) {
        preview.error = table.error().message;
        return preview;
    }
    preview.headers = table->rows[static_cast<std::size_t>(table->header)];
    for (std::size_t at = static_cast<std::size_t>(table->header) + 1; at < table->rows.size(); ++at) {
        const XlsxRow& cells = table->rows[at];
        ScheduleRow row{cellOf(cells, table->mapping, "title"), cellOf(cells, table->mapping, "date"),
                        cellOf(cells, table->mapping, "category")};
        if (!row.name.empty()) preview.rows.push_back(std::move(row));
    }
    return preview;
}

ImportResult ImportVolunteerRows(App& app, std::string_view rowsJson) {
    static constexpr std::array<const char*, 5> kFields{"student_id", "content", "hours", "place", "date"};
    return importEach(app, rowsJson, kFields, [&app](Database& db, const json& row) {
        const std::string studentId(text::trimSpace(textOf(row, "student_id")));
        const std::string content(text::trimSpace(textOf(row, "content")));
        if (studentId.empty() || content.empty()) return false;
        const std::string date = normalizeNeisDate(textOf(row, "date"));
        // Hours and place take no part in the comparison, so a row that differs from a stored one
        // just there is skipped. The normalized date is used both here and for saving, so that a
        // repeated import compares like with like.
        if (exists(db, "SELECT 1 FROM local_record_items WHERE item_type = 'volunteer' AND student_id = ? "
                       "AND f1 = ? AND f4 = ? LIMIT 1",
                   studentId, content, date))
            return false;
        return SaveRecordItem(app, studentId, "volunteer", content, textOf(row, "hours"), textOf(row, "place"), date)
            .has_value();
    });
}

ImportResult ImportStudentActivities(App& app, std::string_view rowsJson) {
    static constexpr std::array<const char*, 4> kFields{"student_id", "activity_date", "title", "detail"};
    return importEach(app, rowsJson, kFields, [&app](Database& db, const json& row) {
        const std::string studentId(text::trimSpace(textOf(row, "student_id")));
        const std::string title(text::trimSpace(textOf(row, "title")));
        if (studentId.empty() || title.empty()) return false;
        const std::string date = normalizeNeisDate(textOf(row, "activity_date"));
        if (exists(db, "SELECT 1 FROM local_student_activities WHERE student_id = ? AND title = ? "
                       "AND COALESCE(activity_date, '') = ? LIMIT 1",
                   studentId, title, date))
            return false;
        return SaveStudentActivity(app, studentId, "autonomy", date, title, textOf(row, "detail"), "누가기록")
            .has_value();
    });
}

ImportResult ImportSchoolEvents(App& app, std::string_view rowsJson) {
    // `grade` is absent because importRows checks it separately as a whole number.
    static constexpr std::array<const char*, 3> kFields{"name", "date", "category"};
    return importEach(app, rowsJson, kFields, [&app](Database& db, const json& row) {
        const std::string name(text::trimSpace(textOf(row, "name")));
        if (name.empty()) return false;
        const std::string date = normalizeNeisDate(textOf(row, "date"));
        if (exists(db, "SELECT 1 FROM local_school_events WHERE name = ? AND COALESCE(event_date, '') = ? LIMIT 1",
                   name, date))
            return false;
        std::int64_t grade = 0;
        if (const auto found = row.find("grade"); found != row.end() && found->is_number_integer())
            grade = found->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                      found->get<std::uint64_t>(), INT64_MAX))
                                                : found->get<std::int64_t>();
        return SaveSchoolEvent(app, name, date, textOf(row, "category"), grade).has_value();
    });
}

}  // namespace mv
