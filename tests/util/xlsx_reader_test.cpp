// XLSX workbooks read from memory: cell texts as the spreadsheet shows them, sheets in workbook order,
// and the refusals that keep hostile files out.
#include "util/xlsx_reader.hpp"

#include <gtest/gtest.h>

#include "support/xlsx_fixture.hpp"

namespace mv {
namespace {

using test::makeWorkbookZip;
using test::makeXlsx;
using test::makeZip;

// Opens the workbook and reads its first sheet. A failure is recorded by EXPECT and gives an empty
// list, so callers check the size before they index into the rows.
std::vector<XlsxRow> firstSheet(std::string bytes, XlsxLimits limits = {}) {
    auto book = XlsxWorkbook::open(std::move(bytes), limits);
    EXPECT_TRUE(book) << book.error().message;
    if (!book) return {};
    auto rows = book->rows(0);
    EXPECT_TRUE(rows) << rows.error().message;
    return rows.value_or(std::vector<XlsxRow>{});
}

// Dates are day numbers: 1 is 1900-01-01 and 46086 is 2026-03-05, and the fraction is the time of
// day, so 0.75 is 18:00. Number 60 shows as 1900-02-29, a day that did not exist but that
// spreadsheets count, so 61 is March 1. A second section after ";" formats negative numbers, which
// turns -1234.5 into (1,235). Text that is not a number passes through unchanged.
TEST(XlsxNumberFormat, ShowsValuesAsTheSpreadsheetDoes) {
    struct Case {
        const char* value;
        const char* code;
        const char* shown;
    };
    const Case cases[] = {
        {"3", "General", "3"},
        {"3.5", "General", "3.5"},
        {"0.30000000000000004", "General", "0.3"},
        {"46086", "yyyy-mm-dd", "2026-03-05"},
        {"46086", "yyyy.mm.dd.", "2026.03.05."},
        {"46086", R"(yyyy"년" m"월" d"일")", "2026년 3월 5일"},
        {"46086", "m/d", "3/5"},
        {"46086.5", "yyyy-mm-dd hh:mm", "2026-03-05 12:00"},
        {"0.75", "h:mm", "18:00"},
        {"46086", "aaaa", "목요일"},
        {"46086", "[$-412]yyyy-mm-dd;@", "2026-03-05"},
        {"1", "yyyy-mm-dd", "1900-01-01"},
        {"60", "yyyy-mm-dd", "1900-02-29"},
        {"61", "yyyy-mm-dd", "1900-03-01"},
        {"1234.5", "#,##0.00", "1,234.50"},
        {"-1234.5", "#,##0;(#,##0)", "(1,235)"},
        {"4", "0\"시간\"", "4시간"},
        {"0.25", "0%", "25%"},
        {"3", "00", "03"},
        {"2.5", "0.0", "2.5"},
        {"3", "@", "3"},
        {"12345678", "0.00E+00", "1.23E+07"},
        {"2.5", "0", "3"},
        {"abc", "0.00", "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatXlsxNumber(c.value, c.code), c.shown) << c.value << " " << c.code;
    // The last argument selects the 1904 date system, in which day 0 is 1904-01-01.
    EXPECT_EQ(formatXlsxNumber("0", "yyyy-mm-dd", true), "1904-01-01");
    EXPECT_EQ(builtinXlsxFormat(14), "yyyy-mm-dd");
}

TEST(XlsxWorkbook, ReadsTextsNumbersDatesBooleansAndRichRunsAsShown) {
    const std::string bytes = makeXlsx([](lxw_workbook* book, lxw_worksheet* sheet) {
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "yyyy.mm.dd");
        lxw_format* builtinDate = workbook_add_format(book);
        // Uses a format by its built-in number; a workbook holds no format code for these, so the
        // reader has to supply its own, here yyyy-mm-dd.
        format_set_num_format_index(builtinDate, 14);
        lxw_format* hours = workbook_add_format(book);
        format_set_num_format(hours, "0\"시간\"");
        worksheet_write_string(sheet, 0, 0, "번호", nullptr);
        worksheet_write_number(sheet, 0, 2, 17, nullptr);
        // Written as text, so it must stay "3.0"; treating it as a number would show 3.
        worksheet_write_string(sheet, 0, 3, "3.0", nullptr);
        lxw_datetime when{2026, 3, 5, 0, 0, 0};
        worksheet_write_datetime(sheet, 1, 0, &when, date);
        worksheet_write_datetime(sheet, 1, 1, &when, builtinDate);
        worksheet_write_number(sheet, 1, 2, 4, hours);
        worksheet_write_boolean(sheet, 1, 3, 1, nullptr);
        worksheet_write_number(sheet, 1, 4, 2.5, nullptr);
        lxw_format* bold = workbook_add_format(book);
        format_set_bold(bold);
        lxw_rich_string_tuple first{bold, const_cast<char*>("환경")};
        // A null format makes this a run without formatting. Both runs together are one cell text,
        // 환경정화 활동, with nothing put between them.
        lxw_rich_string_tuple second{nullptr, const_cast<char*>("정화 활동")};
        // The library reads runs until it meets the null pointer, so the array has to end with
        // one.
        lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
        worksheet_write_rich_string(sheet, 3, 1, runs, nullptr);
        worksheet_write_string(sheet, 3, 2, "번호", nullptr);  // a shared string used twice
    });
    const auto rows = firstSheet(bytes);
    ASSERT_EQ(rows.size(), 4u);
    // Column B was not written, yet it appears as an empty text, so that the position in the row
    // stays equal to the column number.
    EXPECT_EQ(rows[0], (XlsxRow{"번호", "", "17", "3.0"}));
    EXPECT_EQ(rows[1], (XlsxRow{"2026.03.05", "2026-03-05", "4시간", "TRUE", "2.5"}));
    EXPECT_TRUE(rows[2].empty()) << "a row missing from the file reads as an empty row";
    EXPECT_EQ(rows[3], (XlsxRow{"", "환경정화 활동", "번호"}));
}

// Here cell texts are stored in the sheet itself and not in the shared string table. The spaces
// around 김민수, one plain and one ideographic, show that the reader does not trim.
TEST(XlsxWorkbook, ReadsInlineStringsOfStreamedWorkbooks) {
    const std::string bytes = makeXlsx(
        [](lxw_workbook*, lxw_worksheet* sheet) {
            worksheet_write_string(sheet, 0, 0, "성명", nullptr);
            worksheet_write_string(sheet, 1, 0, " 김민수\u3000", nullptr);
        },
        true);
    const auto rows = firstSheet(bytes);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], " 김민수\u3000") << "cells come as written; callers trim";
}

TEST(XlsxWorkbook, FindsTheFirstSheetInWorkbookOrderWhateverItsPartIsCalled) {
    // Listed first in the workbook but stored as sheet3.xml, so picking the sheet by its part name
    // would give the wrong one. The row also skips B1, holds an error value, which reads as its
    // text, and has _x000D_, the escape for a carriage return.
    const std::string third = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
        <row r="1"><c r="A1" t="inlineStr"><is><t>첫 시트</t></is></c><c r="C1" t="e"><v>#N/A</v></c>
        <c r="D1" t="str"><v>계산_x000D_값</v></c></row></sheetData></worksheet>)";
    const std::string first = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>
        <row r="1"><c r="A1" t="inlineStr"><is><t>둘째 시트</t></is></c></row></sheetData></worksheet>)";
    auto book = XlsxWorkbook::open(makeWorkbookZip({{"sheet3.xml", third}, {"sheet1.xml", first}}));
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_EQ(book->sheetNames(), (std::vector<std::string>{"시트1", "시트2"}));
    const auto rows = book->rows(0);
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0], (XlsxRow{"첫 시트", "", "#N/A", "계산\r값"}));
    EXPECT_EQ(book->rows(1).value()[0][0], "둘째 시트");
    // Index 2 is one past the last of two sheets; it gives an error, not an empty sheet.
    EXPECT_EQ(book->rows(2).error().message, "시트가 없습니다");
}

TEST(XlsxWorkbook, ReadsPrefixedElementsSharedRunsWithoutPhoneticsAndStyledNumbers) {
    // The elements carry the prefix x: and the row and cells have no r attribute, so names must
    // match by namespace or local name and positions must come from their order.
    const std::string sheet = R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>
        <x:row><x:c t="s"><x:v>0</x:v></x:c><x:c s="1"><x:v>46086</x:v></x:c><x:c t="s"><x:v>99</x:v></x:c></x:row>
        </x:sheetData></x:worksheet>)";
    // The text is the two runs joined, with the leading space of the second kept. The phonetic
    // guide in rPh belongs to the display only and must not enter the cell text.
    const std::string shared = R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
        <si><r><t>봉사</t></r><r><rPr><b/></rPr><t xml:space="preserve"> 활동</t></r><rPh sb="0" eb="1"><t>ボ</t></rPh></si></sst>)";
    // The cell's s="1" is a position in cellXfs, counted from 0. It leads to format 164 and from
    // there to its code, which turns 46086 into 2026년 3월 5일.
    const std::string styles = R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
        <numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy&quot;년&quot; m&quot;월&quot; d&quot;일&quot;"/></numFmts>
        <cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164" applyNumberFormat="1"/></cellXfs></styleSheet>)";
    const auto rows = firstSheet(makeWorkbookZip({{"sheet1.xml", sheet}}, shared, styles));
    ASSERT_EQ(rows.size(), 1u);
    // The third cell points to shared string 99, which does not exist. It reads as empty, and the
    // row ends after two cells because trailing empty cells are not kept.
    EXPECT_EQ(rows[0], (XlsxRow{"봉사 활동", "2026년 3월 5일"})) << "an unknown shared index reads as empty";
}

TEST(XlsxWorkbook, RefusesWhatIsNotAWorkbookWithAClearMessage) {
    // The sheet declares an entity and uses it in a cell. The declaration alone is enough for a
    // refusal, so the entity is not expanded.
    const std::string doctype = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">]>
        <worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row><c t="inlineStr"><is><t>&lol;</t></is></c></row></sheetData></worksheet>)";
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"not a zip", "PK but not really", "압축 파일 형식이 아니거나 손상된 파일입니다."},
        {"empty", "", "압축 파일 형식이 아니거나 손상된 파일입니다."},
        {"zip without a workbook", makeZip({{"word/document.xml", "<w/>"}}), "엑셀 통합 문서(.xlsx) 형식이 아닙니다."},
        {"broken workbook XML", makeZip({{"xl/workbook.xml", "<workbook><sheets>"}}), "엑셀 파일의 내용이 손상되었습니다."},
    };
    // These inputs already fail in open(), each with its own message, so a user can tell a damaged
    // archive from an archive of another kind.
    for (const auto& c : cases) {
        auto book = XlsxWorkbook::open(c.bytes);
        ASSERT_FALSE(book) << c.what;
        EXPECT_EQ(book.error().message, c.error) << c.what;
    }
    auto withDtd = XlsxWorkbook::open(makeWorkbookZip({{"sheet1.xml", doctype}}));
    // Opening succeeds because sheet contents are read only in rows(); the refusal therefore
    // appears there.
    ASSERT_TRUE(withDtd);
    EXPECT_EQ(withDtd->rows(0).error().message, "엑셀 파일에 허용되지 않는 문서 형식 선언(DTD)이 있습니다.");
    // A workbook that lists no sheets is valid and simply has no names.
    auto noSheets = XlsxWorkbook::open(makeWorkbookZip({}));
    ASSERT_TRUE(noSheets);
    EXPECT_TRUE(noSheets->sheetNames().empty());
}

TEST(XlsxWorkbook, HostileContainersStopAtTheirLimits) {
    const std::string row = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    // Small limits keep the test inputs small: 1 MiB for each entry, 50 entries, 1000 rows and
    // 5000 cells.
    XlsxLimits small;
    small.zip.maxEntrySize = 1 << 20;
    small.zip.maxEntries = 50;
    small.maxRows = 1000;
    small.maxCells = 5000;

    // A sheet that inflates past the entry cap (a run of zeros deflates to almost nothing).
    const std::string huge = row + std::string(2 << 20, ' ') + "</sheetData></worksheet>";
    auto bomb = XlsxWorkbook::open(makeWorkbookZip({{"sheet1.xml", huge}}), small);
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->rows(0).error().message, "압축 파일의 내용이 너무 큽니다.");

    std::vector<std::pair<std::string, std::string>> many;
    // 60 entries against a limit of 50; the number of entries is checked in open(), before any
    // question of whether this is a workbook.
    for (int i = 0; i < 60; ++i) many.emplace_back("f" + std::to_string(i), "x");
    EXPECT_EQ(XlsxWorkbook::open(makeZip(many), small).error().message, "압축 파일에 항목이 너무 많습니다.");

    // The file holds a single row, but its number is 1048576. Since missing rows read as empty
    // ones, the limit must apply to the row number and not to the rows present.
    const std::string farRow = row + R"(<row r="1048576"><c t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>)";
    EXPECT_EQ(XlsxWorkbook::open(makeWorkbookZip({{"sheet1.xml", farRow}}), small)->rows(0).error().message,
              "시트의 행이 너무 많습니다 (최대 1000행).");
    // XFD is column 16384, counted as 24*676 + 6*26 + 4. Filling the gap before this one cell
    // would take more than the 5000 cells allowed.
    const std::string wide = row + R"(<row r="1"><c r="XFD1" t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>)";
    EXPECT_EQ(XlsxWorkbook::open(makeWorkbookZip({{"sheet1.xml", wide}}), small)->rows(0).error().message,
              "시트의 칸이 너무 많습니다.");

    // The text the cells produce is capped, not only the bytes in the file: one shared string may be
    // referenced by every cell. Characters count, not bytes.
    const auto sharedBy = [&row](int cells, const std::string& text) {
        std::string sheet = row;
        for (int i = 1; i <= cells; ++i)
            sheet += "<row r=\"" + std::to_string(i) + "\"><c t=\"s\"><v>0</v></c></row>";
        return makeWorkbookZip({{"sheet1.xml", sheet + "</sheetData></worksheet>"}},
                               R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>)" + text +
                                   "</t></si></sst>");
    };
    std::string tenKorean;
    for (int i = 0; i < 10; ++i) tenKorean += "가";
    // The limits are met exactly by the first case: 가 takes 3 bytes, so a cell has 10 characters
    // in 30 bytes, and ten cells make 300. One more character breaks the limit per cell, and an
    // eleventh cell makes 330 bytes and breaks the total.
    XlsxLimits text;
    text.maxCellChars = 10;
    text.maxTextBytes = 300;
    const struct {
        const char* what;
        std::string workbook;
        const char* error;  // "" = read
    } produced[] = {
        {"ten characters of three bytes", sharedBy(10, tenKorean), ""},
        {"eleven characters", sharedBy(1, tenKorean + "a"), "시트의 한 칸에 글자가 너무 많습니다 (한 칸에 최대 10자)."},
        {"eleven cells of 30 bytes", sharedBy(11, tenKorean), "시트의 글자가 너무 많습니다."},
    };
    for (const auto& c : produced) {
        auto book = XlsxWorkbook::open(c.workbook, text);
        ASSERT_TRUE(book) << c.what;
        const auto rows = book->rows(0);
        // An empty error text marks the case that must be read; the others must fail in rows(), as
        // open() succeeds for all three.
        if (*c.error == '\0') {
            EXPECT_TRUE(rows) << c.what << ": " << rows.error().message;
        } else {
            ASSERT_FALSE(rows) << c.what;
            EXPECT_EQ(rows.error().message, c.error) << c.what;
        }
    }
    // Uses the default limits, which have to leave room for cells of 32767 characters.
    auto longest = XlsxWorkbook::open(sharedBy(2, std::string(32'767, 'a')));
    ASSERT_TRUE(longest);
    EXPECT_TRUE(longest->rows(0)) << "a cell as long as the spreadsheet program allows";

    // A relationship pointing outside the package is never followed; the name is only looked up.
    const std::string escapingRels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
        <Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="../../../etc/passwd"/></Relationships>)";
    // Resolved from the xl folder, the target becomes ../../etc/passwd, and the archive even has
    // an entry of that name. The sheet must still count as not found, and only when it is read:
    // the workbook itself opens.
    auto escaping = XlsxWorkbook::open(makeZip({{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="a" r:id="rId1"/></sheets></workbook>)"},
                                                {"xl/_rels/workbook.xml.rels", escapingRels},
                                                {"../../etc/passwd", "<worksheet/>"}}));
    ASSERT_TRUE(escaping) << escaping.error().message;
    EXPECT_EQ(escaping->rows(0).error().message, "시트 'a'의 내용을 찾지 못했습니다.");
}

}  // namespace
}  // namespace mv
