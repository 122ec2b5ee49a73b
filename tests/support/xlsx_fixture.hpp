// Workbooks and ZIP containers made by the tests: real XLSX files written by libxlsxwriter, and
// hand-assembled ZIPs for the parts libxlsxwriter never writes (sheet order, hostile entries).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <xlsxwriter.h>

namespace mv::test {

// A ZIP with the given entries, deflated, in this order.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries);

// An XLSX whose first sheet `fill` writes; `constantMemory` makes libxlsxwriter write inline strings
// instead of shared ones.
std::string makeXlsx(const std::function<void(lxw_workbook*, lxw_worksheet*)>& fill, bool constantMemory = false);

// An XLSX whose first sheet holds these texts (empty texts are left unwritten), row 1 first.
std::string makeXlsxRows(const std::vector<std::vector<std::string>>& rows);

// A minimal hand-made workbook: the given sheet XML parts listed in `order` (entry names under
// xl/worksheets/), plus optional shared strings and styles.
std::string makeWorkbookZip(const std::vector<std::pair<std::string, std::string>>& sheets,
                            const std::string& sharedStrings = "", const std::string& styles = "");

}  // namespace mv::test
