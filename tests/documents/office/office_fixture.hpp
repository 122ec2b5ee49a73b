// Office documents for the tests, made by LibreOffice from small sources written here: a Word document
// of N pages, a workbook and a presentation. Each run has a private profile of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "documents/hwp/hancom_probe.hpp"
#include "platform/process.hpp"

namespace mv::test {

// Converts `source` with LibreOffice to `filter` (e.g. "docx:MS Word 2007 XML") in its folder; the
// result's path, or empty when LibreOffice is missing or failed.
inline std::filesystem::path officeConvert(const std::filesystem::path& source, const std::string& filter,
                                           const std::string& extension) {
    namespace fs = std::filesystem;
    const auto program = officeProgramFolder();
    if (!program) return {};
    const fs::path profile = source.parent_path() / ("profile_" + source.stem().string());
    const auto run = platform::runProcess({(*program / "soffice").string(), "-env:UserInstallation=file://" + profile.string(),
                                           "--headless", "--norestore", "--convert-to", filter, "--outdir",
                                           source.parent_path().string(), source.string()},
                                          {.timeout = std::chrono::seconds(120)});
    std::error_code ec;
    fs::remove_all(profile, ec);
    const fs::path out = source.parent_path() / (source.stem().string() + extension);
    return run && run->ok() && fs::exists(out) ? out : fs::path();
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A Word document of `pages` pages, "쪽 i" on page i.
inline std::filesystem::path makeDocx(const std::filesystem::path& folder, const std::string& stem, int pages) {
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body>";
    for (int i = 1; i <= pages; ++i)
        html += std::string("<p") + (i > 1 ? " style=\"page-break-before: always\"" : "") + ">쪽 " + std::to_string(i) +
                " 안녕하세요</p>";
    html += "</body></html>";
    writeText(folder / (stem + ".html"), html);
    return officeConvert(folder / (stem + ".html"), "docx:MS Word 2007 XML", ".docx");
}

inline std::filesystem::path makeXlsx(const std::filesystem::path& folder, const std::string& stem) {
    writeText(folder / (stem + ".csv"), "이름,점수\n가,90\n나,85\n");
    return officeConvert(folder / (stem + ".csv"), "xlsx:Calc MS Excel 2007 XML", ".xlsx");
}

// A presentation of one slide, from a flat ODF presentation.
inline std::filesystem::path makePptx(const std::filesystem::path& folder, const std::string& stem) {
    writeText(folder / (stem + ".fodp"),
              R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation><draw:page draw:name="page1"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm"><draw:text-box><text:p>발표 자료</text:p></draw:text-box></draw:frame></draw:page></office:presentation></office:body></office:document>
)");
    return officeConvert(folder / (stem + ".fodp"), "pptx:Impress MS PowerPoint 2007 XML", ".pptx");
}

}  // namespace mv::test
