// NEIS spreadsheet imports: header finding, column mapping, matching rows to students, previews of real
// workbooks and imports that skip what is already there.
#include "records/neis/neis_import.hpp"

#include <gtest/gtest.h>

#include "records/neis/neis_bridge.hpp"
#include "records/lists/record_items.hpp"
#include "records/record_ops.hpp"
#include "records/records_fixture.hpp"
#include "records/lists/school_events.hpp"
#include "records/lists/student_activities.hpp"
#include "rpc/op_registry.hpp"
#include "support/xlsx_fixture.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

using test::makeWorkbookZip;
using test::makeXlsxRows;
using test::RecordsTest;

// The order matters, because mapColumns gives a column to one field and earlier fields choose
// first. With the headers 번호, 성명, 활동시간, 활동내용, content takes column 2, and hours gets no column
// although 활동시간 also contains 시간.
constexpr std::array<std::string_view, 6> kVolunteer{"number", "name", "date", "place", "content", "hours"};

TEST(NeisImportHeaders, NormalizeAndMatchTheKoreanHeaderWords) {
    // Blanks of every kind used here go, including the no-break and the ideographic space, as do
    // round, curly and square brackets, and Latin letters become lower case. Full-width round
    // brackets are dropped too, but full-width square ones stay.
    const std::pair<const char*, const char*> normalized[] = {
        {"학생 성명(한글)", "학생성명한글"},
        {" 봉사활동내용(시간) ", "봉사활동내용시간"},
        {"장소\u00a0또는\u3000주관기관", "장소또는주관기관"},
        {"［비고］", "［비고］"},
        {"（구분）\t{ID}\n[No]", "구분idno"},
    };
    for (const auto& [cell, expected] : normalized) EXPECT_EQ(normalizeHeaderCell(cell), expected) << cell;

    // One header may match two fields. headerMatchesField does not settle that; the field order
    // given to mapColumns does.
    EXPECT_TRUE(headerMatchesField("봉사활동내용시간", "content"));
    EXPECT_TRUE(headerMatchesField("봉사활동내용시간", "hours"));
    EXPECT_TRUE(headerMatchesField("학생성명한글", "name"));
    EXPECT_FALSE(headerMatchesField("", "name"));
    EXPECT_FALSE(headerMatchesField("성명", "nickname"));
}

TEST(NeisImportHeaders, FindsTheHeaderBelowTitleAndBlankRowsAndMapsEachField) {
    const std::vector<XlsxRow> rows = {
        {"2026학년도 봉사활동실적"},
        {},
        {"번호", "성명", "봉사일자", "장소 또는 주관기관", "활동내용", "시간"},
        {"1", "김하나", "2026.04.01", "구청", "환경정화", "4"},
    };
    // The index counts from 0 and includes the blank row: title 0, blank 1, header 2. It can
    // therefore be used directly on rows. When no row qualifies, as further below, the answer is
    // -1.
    ASSERT_EQ(findHeaderRow(rows), 2);
    EXPECT_EQ(mapColumns(rows[2], kVolunteer),
              (std::map<std::string, int>{{"number", 0}, {"name", 1}, {"date", 2}, {"place", 3}, {"content", 4}, {"hours", 5}}));

    // Field order decides overlapping words: 활동시간 holds the content word 활동.
    EXPECT_EQ(mapColumns({"번호", "성명", "활동시간", "활동내용"}, kVolunteer),
              (std::map<std::string, int>{{"number", 0}, {"name", 1}, {"content", 2}}));
    EXPECT_EQ(findHeaderRow({{"제목 한 칸"}, {"번호"}, {}}), -1);
}

TEST(NeisImportHeaders, ParseIntSafeReadsWholeNumbersOnly) {
    // A cell with a zero fraction such as "3.0" counts as whole. Text with other characters, an
    // empty cell and a value too large for int all give 0, which the matcher then treats as having
    // no number.
    const std::pair<const char*, int> cases[] = {{"3.0", 3}, {"3번", 0}, {" 17 ", 17}, {"", 0},
                                                 {"abc", 0}, {"+4", 4}, {"-2", -2}, {"99999999999", 0}};
    for (const auto& [given, expected] : cases) EXPECT_EQ(parseIntSafe(given), expected) << given;
}

TEST(NeisImportMatcher, SharedNamesNeedTheNumberAndUnknownNamesFallBackToIt) {
    StudentMatcher matcher;
    // Two students share this name, so the name alone cannot decide between them and the number
    // has to.
    matcher.add("a", 3, "김민수", "3-1 3번 김민수");
    // The blanks around the name are ignored when matching, both here and in the names looked up.
    matcher.add("b", 17, " 김민수 ", "3-1 17번 김민수");
    matcher.add("c", 5, "이서연", "3-1 5번 이서연");
    matcher.add("d", 5, "박지우", "3-2 5번 박지우");  // another class, same number: read last
    // Without a name this student can be found by number alone.
    matcher.add("e", 8, "", "3-1 8번 ");
    struct Case {
        int number;
        const char* name;
        const char* id;
    };
    // A name held by one student wins even over a wrong number: 99 with 이서연 gives c. A shared name
    // needs the number of one of its holders, so 5 with 김민수 gives no one, although c and d have
    // number 5. With an empty or unknown name the number decides, and for 5 that is d, the one
    // added last. Number 0 finds no one.
    const Case cases[] = {
        {17, "김민수", "b"}, {3, " 김민수", "a"}, {0, "김민수", ""}, {5, "김민수", ""}, {99, "이서연", "c"},
        {5, "", "d"},       {5, "모르는 이름", "d"}, {8, "", "e"}, {0, "", ""},       {42, "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(matcher.match(c.number, c.name).id, c.id) << c.number << " " << c.name;
    EXPECT_EQ(matcher.match(17, "김민수").label, "3-1 17번 김민수");
}

// Gives the imports a small class to match against, in which two active students share a name and
// one student is inactive.
class NeisImport : public RecordsTest {
protected:
    void SetUp() override {
        RecordsTest::SetUp();
        addStudent("s3", 3, "김민수");
        addStudent("s17", 17, "김민수");
        addStudent("s5", 5, "이서연");
        addStudent("gone", 9, "전학생", 1, false);
    }

    // Each data row tries a different point: a date without leading zeros, a number read as "3.0",
    // a no-break space after a name, a shared name without a number, a row with too little in it
    // and an inactive student. The title and blank row above the header make the header search
    // part of the test.
    static std::string volunteerBook() {
        return base64::encode(makeXlsxRows({
            {"2026학년도 1학기 봉사활동실적"},
            {},
            {"번호", "학생 성명(한글)", "봉사일자", "장소 또는 주관기관", "활동내용", "시간"},
            {"17", "김민수", "2026-4-1", "구청", "환경정화", "4"},
            {"3.0", "김민수", "2026.04.02", "시립도서관", "도서 정리", "2"},
            {"5", "이서연\u00a0", "2026.04.03.", "", "급식 도우미", "1"},
            {"0", "김민수", "2026.04.04", "", "교실 청소", "1"},
            {"", "", "2026.04.05", "", "", "3"},  // only a date and hours: not a row
            {"9", "전학생", "2026.04.06", "", "화단 가꾸기", "1"},
        }));
    }

    // Builds a new registry on every call, bound to the fixture's app, so tests can go through the
    // operations by name without sharing a registry.
    OpRegistry ops() {
        OpRegistry registry;
        registerRecordOps(registry, app);
        return registry;
    }
};

TEST_F(NeisImport, VolunteerWorkbookPreviewsImportsAndReachesTheBridgeInNumberOrder) {
    const VolunteerPreview preview = PreviewVolunteerXlsx(app, volunteerBook());
    ASSERT_EQ(preview.error, "");
    EXPECT_EQ(preview.headers[1], "학생 성명(한글)");
    EXPECT_EQ(preview.mapping.size(), 6u);
    // Six rows follow the header. The one with just a date and hours is dropped and counts neither
    // as matched nor as unmatched, which leaves 3 + 2 = 5.
    ASSERT_EQ(preview.rows.size(), 5u);
    EXPECT_EQ(preview.matched, 3);
    EXPECT_EQ(preview.unmatched, 2);
    EXPECT_EQ(preview.rows[0].student_id, "s17");
    EXPECT_EQ(preview.rows[0].student, "3-1 17번 김민수");
    EXPECT_EQ(preview.rows[0].hours, "4");
    // The cell holds "3.0"; the number read from it picks s3 out of the two students named 김민수.
    EXPECT_EQ(preview.rows[1].number, 3);
    EXPECT_EQ(preview.rows[1].student_id, "s3");
    EXPECT_EQ(preview.rows[2].name, "이서연");
    EXPECT_EQ(preview.rows[2].student_id, "s5");
    EXPECT_FALSE(preview.rows[3].matched) << "a shared name without a number matches no one";
    EXPECT_FALSE(preview.rows[4].matched) << "inactive students are not matched";

    // Plays the part of the caller between preview and import: it passes on the matched rows and
    // adds the unit, so the preview's "4" is imported as "4시간".
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& row : preview.rows)
        if (row.matched)
            kept.push_back({{"student_id", row.student_id}, {"content", row.content}, {"hours", row.hours + "시간"},
                            {"place", row.place}, {"date", row.date}});
    const ImportResult first = ImportVolunteerRows(app, kept.dump());
    EXPECT_EQ(first.inserted, 3);
    EXPECT_EQ(first.message, "3건 추가, 0건 건너뜀");
    // The identical payload again adds nothing, as all three rows are recognised as already
    // stored.
    const ImportResult again = ImportVolunteerRows(app, kept.dump());
    EXPECT_EQ(again.inserted, 0);
    EXPECT_EQ(again.skipped, 3);

    const auto items = GetRecordItems(app, "s17", "volunteer");
    ASSERT_EQ(items.size(), 1u);
    // The workbook had "2026-4-1"; the stored date is padded to two digits and ends with a dot.
    EXPECT_EQ(items[0].f4, "2026.04.01.");
    // The rows went in as 17, 3, 5 and must come out as 3, 5, 17. A line without a place leaves
    // out the brackets as well.
    const auto lines = collectNeisAutoRecords(app, "volunteer", "");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].number, 3);
    EXPECT_EQ(lines[0].text, "도서 정리 2시간 (시립도서관)");
    EXPECT_EQ(lines[1].number, 5);
    EXPECT_EQ(lines[1].text, "급식 도우미 1시간");
    EXPECT_EQ(lines[2].number, 17);
    EXPECT_EQ(lines[2].text, "환경정화 4시간 (구청)");
}

TEST_F(NeisImport, DatesInEitherFormCountAsTheSameForDuplicatesAndBlankRowsAreSkipped) {
    // Builds three rows of which one can be imported; the second has a blank student and the third
    // has no content. The first import therefore adds 1 and skips 2.
    const auto rows = [](const char* date) {
        return nlohmann::json::array({{{"student_id", "s5"}, {"content", " 환경정화 "}, {"date", date}},
                                      {{"student_id", " "}, {"content", "누구 것도 아님"}},
                                      {{"student_id", "s5"}, {"content", ""}}})
            .dump();
    };
    EXPECT_EQ(ImportVolunteerRows(app, rows("2024-3-5")).message, "1건 추가, 2건 건너뜀");
    // The same day written the other way is a duplicate, so now all three rows are skipped.
    EXPECT_EQ(ImportVolunteerRows(app, rows("2024.03.05.")).message, "0건 추가, 3건 건너뜀");
    // One day later is a new entry, which shows that the date takes part in the duplicate check.
    EXPECT_EQ(ImportVolunteerRows(app, rows("2024.03.06")).inserted, 1);
}

TEST_F(NeisImport, ActivitiesAndSchoolEventsImportOnceEach) {
    // Neither row gives a source or an area; the checks below expect 누가기록 and autonomy to be
    // filled in.
    const auto activities = nlohmann::json::array(
        {{{"student_id", "s5"}, {"activity_date", "2026-4-10"}, {"title", "학급 회의"}, {"detail", "사회 맡음"}},
         {{"student_id", "s5"}, {"activity_date", ""}, {"title", "체육대회"}}});
    EXPECT_EQ(ImportStudentActivities(app, activities.dump()).message, "2건 추가, 0건 건너뜀");
    EXPECT_EQ(ImportStudentActivities(app, activities.dump()).message, "0건 추가, 2건 건너뜀");
    const auto stored = GetStudentActivities(app, "s5");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].source, "누가기록");
    EXPECT_EQ(stored[1].area, "autonomy");
    // The undated activity comes first and has no brackets; the dated one shows its date in the
    // padded form, followed by its detail.
    EXPECT_EQ(FormatStudentActivitiesForNeis(app, "s5"), "체육대회; 학급 회의(2026.04.10.) 사회 맡음");

    // The second event has no category key, while the third has an empty category and no date. All
    // three are accepted, and the repeated import must still recognise each of them.
    const auto events = nlohmann::json::array({{{"name", "입학식"}, {"date", "2026-3-2"}, {"category", "행사"}, {"grade", 0}},
                                               {{"name", "체육대회"}, {"date", "2026.05.01"}, {"grade", 0}},
                                               {{"name", "축제"}, {"date", ""}, {"category", ""}, {"grade", 0}}});
    const ImportResult registered = ImportSchoolEvents(app, events.dump());
    EXPECT_EQ(registered.inserted, 3);
    EXPECT_EQ(ImportSchoolEvents(app, events.dump()).skipped, 3);
    // Grade 0 has to survive the import as it is and not be replaced by another grade.
    for (const auto& event : GetSchoolEvents(app)) EXPECT_EQ(event.grade, 0) << event.name;
}

TEST_F(NeisImport, ImportsReportBadInputAndAClosedStoreInTheirMessage) {
    const std::pair<const char*, const char*> cases[] = {
        {"not json", "JSON 파싱 실패: "},
        {R"({"student_id":"s5"})", "JSON 파싱 실패: 행 목록(배열)이 아닙니다"},
        {R"([{"student_id":5,"content":"a"}])", "JSON 파싱 실패: 1번째 행의 student_id 값이 올바르지 않습니다"},
        {R"([7])", "JSON 파싱 실패: 1번째 행이 객체가 아닙니다"},
    };
    // Compares the start of the message, since the JSON parser's own detail follows the prefix for
    // "not json". Row positions in the messages count from 1.
    for (const auto& [input, message] : cases) {
        const ImportResult result = ImportVolunteerRows(app, input);
        EXPECT_EQ(result.inserted, 0);
        EXPECT_EQ(result.skipped, 0);
        EXPECT_TRUE(result.message.starts_with(message)) << result.message;
    }
    EXPECT_TRUE(ImportSchoolEvents(app, R"([{"name":"a","grade":1.5}])").message.starts_with("JSON 파싱 실패"));
    // JSON null counts as an empty list and not as a parse error, unlike the object in the cases
    // above.
    EXPECT_EQ(ImportStudentActivities(app, "null").message, "0건 추가, 0건 건너뜀");

    // With the store gone even an empty list, which has nothing to write, reports the closed
    // store.
    app.secureDB.reset();
    const ImportResult closed = ImportSchoolEvents(app, "[]");
    EXPECT_EQ(closed.message, "local db not initialized");
}

TEST_F(NeisImport, PreviewsReportWhatCannotBeReadOnlyInTheirError) {
    struct Case {
        const char* what;
        std::string base64;
        const char* error;
    };
    // Each input gets one stage further than the one before it: decoding the Base64, opening the
    // zip, finding a sheet, finding the header.
    const Case cases[] = {
        {"not base64", "***", "base64 디코드 실패: 올바른 Base64 글자가 아닙니다"},
        {"not a zip", base64::encode("hello"), "엑셀 열기 실패: 압축 파일 형식이 아니거나 손상된 파일입니다."},
        {"no sheet", base64::encode(makeWorkbookZip({})), "시트가 없습니다"},
        {"no header", base64::encode(makeXlsxRows({{"제목"}, {"번호만"}})), "헤더 행을 찾지 못했습니다"},
    };
    for (const auto& c : cases) {
        const ActivityPreview preview = PreviewAutonomyXlsx(app, c.base64);
        EXPECT_EQ(preview.error, c.error) << c.what;
        EXPECT_TRUE(preview.rows.empty());
        // The operation itself succeeds and carries the failure in the "error" field, so a caller
        // has to look there and not just at whether the call worked.
        const auto answer = ops().invoke("PreviewVolunteerXlsx", nlohmann::json{c.base64});
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ((*answer)["error"], c.error) << c.what;
    }
}

TEST_F(NeisImport, AWorkbookThatAmplifiesOneLongStringIsRefusedAtItsFirstCell) {
    // 1,500 cells referencing one shared string of 1 MiB: a few KiB in the file, 1.5 GiB of cell text.
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    // 150 rows of 10 cells, each pointing at shared string 0.
    for (int r = 1; r <= 150; ++r) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 0; c < 10; ++c) sheet += "<c t=\"s\"><v>0</v></c>";
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    const std::string strings = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" +
                                std::string(1 << 20, 'a') + "</t></si></sst>";
    const std::string workbook = makeWorkbookZip({{"sheet1.xml", sheet}}, strings);
    // Makes sure that the input really is tiny; with a large workbook the test would say nothing
    // about text that grows while it is read.
    ASSERT_LT(workbook.size(), 16u * 1024);
    // The shared string has 1,048,576 characters against a limit of 32,767, so the first cell
    // already fails, and no partial rows may come back. Both previews must hold to this limit.
    for (const char* op : {"PreviewVolunteerXlsx", "PreviewScheduleXlsx"}) {
        const auto answer = ops().invoke(op, nlohmann::json{base64::encode(workbook)});
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ((*answer)["error"], "행 읽기 실패: 시트의 한 칸에 글자가 너무 많습니다 (한 칸에 최대 32767자).") << op;
        EXPECT_TRUE((*answer)["rows"].empty()) << op;
    }
}

TEST_F(NeisImport, ScheduleReadsTheFirstSheetEvenWhenItIsStoredAsSheet3) {
    // The header is in row 2 and row 1 is absent. B3 holds a bare day number with style 1, row 4
    // has a date but no name, and row 5 has a name alone.
    const std::string first = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
        <row r="2"><c r="A2" t="inlineStr"><is><t>행사명</t></is></c><c r="B2" t="inlineStr"><is><t>일자</t></is></c><c r="C2" t="inlineStr"><is><t>구분</t></is></c></row>
        <row r="3"><c r="A3" t="inlineStr"><is><t>입학식</t></is></c><c r="B3" s="1"><v>46083</v></c><c r="C3" t="inlineStr"><is><t>학교행사</t></is></c></row>
        <row r="4"><c r="B4" t="inlineStr"><is><t>2026.03.04</t></is></c></row>
        <row r="5"><c r="A5" t="inlineStr"><is><t>체육대회</t></is></c></row></sheetData></worksheet>)";
    // This sheet has the lower file name but comes second in the workbook. If its row turned up in
    // the answer, the sheet would have been chosen by file name.
    const std::string other = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
        <row r="1"><c t="inlineStr"><is><t>행사명</t></is></c><c t="inlineStr"><is><t>일자</t></is></c></row>
        <row r="2"><c t="inlineStr"><is><t>다른 시트</t></is></c></row></sheetData></worksheet>)";
    // Style 1 is the second entry, whose number format 14 is a built-in date format. This is what
    // turns 46083 into a date: 46023 is 2026-01-01, and 60 days later is 2026-03-02.
    const std::string styles = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
        <cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)";
    const nlohmann::json answer =
        ops().invoke("PreviewScheduleXlsx",
                     nlohmann::json{base64::encode(makeWorkbookZip({{"sheet3.xml", first}, {"sheet1.xml", other}}, "", styles))})
            .value();
    EXPECT_EQ(answer["error"], "");
    EXPECT_EQ(answer["headers"], nlohmann::json({"행사명", "일자", "구분"}));
    // Row 4 is dropped for lack of a name, while row 5 is kept with an empty date and category:
    // the name alone decides whether a row counts.
    EXPECT_EQ(answer["rows"], nlohmann::json::array({{{"name", "입학식"}, {"date", "2026-03-02"}, {"category", "학교행사"}},
                                                     {{"name", "체육대회"}, {"date", ""}, {"category", ""}}}));
}

}  // namespace
}  // namespace mv
