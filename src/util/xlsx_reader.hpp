// Reading XLSX workbooks from memory: the sheets in workbook order and each sheet's rows as the cell
// texts a teacher sees in the spreadsheet program (shared and inline strings, numbers through their
// number formats, dates from serials, booleans, error values).
//
// The workbook is a ZIP of XML parts. It never touches the disk: entry names are only looked up in the
// archive, XML with a document type declaration is refused (no DTDs, no entities beyond XML's own), and
// entries, inflated bytes, rows, cells and the text the cells produce are capped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/zip_archive.hpp"

namespace mv {

struct XlsxLimits {
    // A NEIS export of 100,000 rows is about 10 MiB of sheet XML; the parsed tree takes a few times that.
    ZipLimits zip{.maxEntries = 2'000, .maxEntrySize = 32ull << 20, .maxTotalSize = 96ull << 20};
    std::size_t maxRows = 100'000;    // the highest row number a sheet may use
    std::size_t maxCells = 2'000'000;  // cells of one sheet, counting the empty ones a row is padded with
    // What the reader produces, not what the file holds: one shared string may be referenced by every
    // cell. A cell holds at most 32,767 characters in the spreadsheet program; the texts of one sheet
    // together stay far below this for the largest NEIS export.
    std::size_t maxCellChars = 32'767;
    std::size_t maxTextBytes = 64ull << 20;
};

// One row: cell texts from column A on; empty cells between are "", trailing empty cells are left out.
using XlsxRow = std::vector<std::string>;

class XlsxWorkbook {
public:
    // Opens the workbook's bytes: the ZIP, the workbook part with its sheet list, the shared strings
    // and the styles. Fails with a Korean message on bytes that are not a ZIP, a ZIP without a
    // workbook part, damaged XML or a limit passed.
    static Result<XlsxWorkbook> open(std::string bytes, XlsxLimits limits = {});

    // Sheet names in workbook order (the order of the tabs).
    const std::vector<std::string>& sheetNames() const { return sheetNames_; }

    // Every row of sheet `index` (workbook order) from row 1 on; rows missing in the file are empty.
    Result<std::vector<XlsxRow>> rows(std::size_t index);

    XlsxWorkbook(XlsxWorkbook&&) noexcept;
    XlsxWorkbook& operator=(XlsxWorkbook&&) noexcept;
    ~XlsxWorkbook();

private:
    explicit XlsxWorkbook(ZipArchive archive);

    ZipArchive archive_;
    XlsxLimits limits_;
    std::vector<std::string> sheetNames_;
    std::vector<std::string> sheetParts_;  // entry names, beside sheetNames_
    std::vector<std::string> shared_;
    std::vector<int> cellFormatIds_;  // style index → number format id
    std::vector<std::pair<int, std::string>> customFormats_;
    bool date1904_ = false;
};

// A number cell's value as the number format `code` shows it ("General", "0.00", "yyyy-mm-dd",
// "#,##0", "0%", literal text in quotes, …); with `date1904` serials count from 1904. Text that is not
// a number comes back unchanged.
std::string formatXlsxNumber(std::string_view value, std::string_view code, bool date1904 = false);

// The format code of a built-in number format id ("General" for unknown ids); dates use the Korean
// forms the spreadsheet program shows in a Korean setting.
std::string_view builtinXlsxFormat(int id);

}  // namespace mv
