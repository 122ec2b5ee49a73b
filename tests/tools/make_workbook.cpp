// Writes an XLSX workbook for the browser tests: `make_workbook <out.xlsx> '<JSON rows>'`, where the rows
// are a JSON list of lists of cell texts (row 1 first; "" leaves a cell empty).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/xlsx_fixture.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_workbook <out.xlsx> <JSON rows>\n");
        return 2;
    }
    const auto parsed = nlohmann::json::parse(argv[2], nullptr, false);
    if (!parsed.is_array()) {
        std::fprintf(stderr, "rows must be a JSON list of lists\n");
        return 2;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& row : parsed) {
        std::vector<std::string>& cells = rows.emplace_back();
        if (row.is_array())
            for (const auto& cell : row) cells.push_back(cell.is_string() ? cell.get<std::string>() : cell.dump());
    }
    const std::string bytes = mv::test::makeXlsxRows(rows);
    std::ofstream(argv[1], std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes.empty() ? 1 : 0;
}
