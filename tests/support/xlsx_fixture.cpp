/*
 * Builds ZIP and XLSX files in a throw-away folder and returns their bytes, so callers never
 * handle a path. makeXlsxRows goes through makeXlsx and libxlsxwriter, while makeWorkbookZip
 * writes the package XML itself and packs it with makeZip. Library failures are recorded as test
 * failures, and a file that cannot be read back comes out as an empty string.
 */
#include "support/xlsx_fixture.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include "support/temp_home.hpp"
#include "util/file_io.hpp"

namespace mv::test {

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Declared first so that the folder outlives the archive work. It also redirects the process's
    // home variables until the function returns.
    TempHome home;
    const auto path = home.root() / "t.zip";
    int error = 0;
    zip* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip neither copies nor frees
        // it, so the entries must stay unchanged until zip_close has read them.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
    }
    // The archive is written to disk only here, so reading the file has to come after it.
    EXPECT_EQ(zip_close(archive), 0);
    return fileio::readFile(path).value_or("");
}

std::string makeXlsx(const std::function<void(lxw_workbook*, lxw_worksheet*)>& fill, bool constantMemory) {
    TempHome home;
    const auto path = home.root() / "book.xlsx";
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    // A named string, because the options hold a bare pointer into it.
    const std::string tmp = home.root().string();
    options.tmpdir = const_cast<char*>(tmp.c_str());
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    fill(book, sheet);
    // Writes the file and frees the workbook, so neither book nor sheet may be used afterwards.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return fileio::readFile(path).value_or("");
}

std::string makeXlsxRows(const std::vector<std::vector<std::string>>& rows) {
    return makeXlsx([&rows](lxw_workbook*, lxw_worksheet* sheet) {
        // Skipped texts keep their column: the row {"a", "", "b"} fills A1 and C1 and leaves B1
        // without a cell.
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::size_t c = 0; c < rows[r].size(); ++c)
                if (!rows[r][c].empty())
                    worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                           rows[r][c].c_str(), nullptr);
    });
}

std::string makeWorkbookZip(const std::vector<std::pair<std::string, std::string>>& sheets,
                            const std::string& sharedStrings, const std::string& styles) {
    constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string workbook =
        std::string(R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r=")") +
        kRel + R"("><sheets>)";
    std::string rels = R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::vector<std::pair<std::string, std::string>> entries;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // The same id ties a sheet in the workbook part to its file in the relationships part.
        // Sheets are numbered by their place in the vector, not by file name: with "sheet2.xml"
        // listed first, that file gets rId1 and the name 시트1.
        const std::string id = "rId" + std::to_string(i + 1);
        workbook += "<sheet name=\"시트" + std::to_string(i + 1) + "\" sheetId=\"" + std::to_string(i + 1) +
                    "\" r:id=\"" + id + "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/" +
                sheets[i].first + "\"/>";
        entries.emplace_back("xl/worksheets/" + sheets[i].first, sheets[i].second);
    }
    workbook += "</sheets></workbook>";
    if (!sharedStrings.empty()) {
        // The ids rIdS and rIdT cannot clash with the numbered ids of the sheets, however many
        // there are.
        rels += std::string("<Relationship Id=\"rIdS\" Type=\"") + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        entries.emplace_back("xl/sharedStrings.xml", sharedStrings);
    }
    if (!styles.empty()) {
        rels += std::string("<Relationship Id=\"rIdT\" Type=\"") + kRel + "/styles\" Target=\"styles.xml\"/>";
        entries.emplace_back("xl/styles.xml", styles);
    }
    rels += "</Relationships>";
    // Each insert goes to the front, so the final order is the reverse of these calls:
    // _rels/.rels, xl/workbook.xml, xl/_rels/workbook.xml.rels, then the sheets, shared strings
    // and styles.
    entries.insert(entries.begin(), {"xl/_rels/workbook.xml.rels", rels});
    entries.insert(entries.begin(), {"xl/workbook.xml", workbook});
    entries.insert(entries.begin(),
                   {"_rels/.rels", std::string(R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")") +
                                       kRel + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"});
    return makeZip(entries);
}

}  // namespace mv::test
