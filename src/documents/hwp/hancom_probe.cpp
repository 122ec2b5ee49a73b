/*
 * Looks for the two programs the document conversions rely on and reports each as an InstallProbe.
 * CheckHancom tries a table of Windows folders first and then the HWP engine, while CheckExcel
 * goes from soffice on PATH to its program folder and reads the version there. A program that is
 * not found gives a default probe with installed false, not an error.
 */
#include "documents/hwp/hancom_probe.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/startup/app.hpp"
#include "documents/hwp/hwp_engine.hpp"
#include "platform/process.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;

struct FolderRow {
    const char* base;  // environment variable
    const char* folder;
    const char* version;
};

// The first existing folder wins, so row order is preference: a 2020 edition under ProgramFiles is
// reported before a 2024 one under ProgramFiles(x86).
constexpr FolderRow kFolders[] = {
    {"ProgramFiles", "HNC/Hwp 2024", "2024"},      {"ProgramFiles", "HNC/Office 2024", "2024"},
    {"ProgramFiles", "HNC/Hwp 2022", "2022"},      {"ProgramFiles", "HNC/Office 2022", "2022"},
    {"ProgramFiles", "HNC/Hwp 2020", "2020"},      {"ProgramFiles(x86)", "HNC/Hwp 2024", "2024"},
    {"ProgramFiles(x86)", "HNC/Hwp 2022", "2022"}, {"ProgramFiles(x86)", "HNC/Hwp 2020", "2020"},
};

// The first line that starts with either key decides; without one, or without a readable file, the
// product's name stands in for the version.
std::string officeVersion(const fs::path& program) {
    std::ifstream in(program / "versionrc");
    std::string line;
    while (std::getline(in, line)) {
        for (const char* key : {"ProductVersion=", "BuildVersion="}) {
            if (line.starts_with(key)) return line.substr(std::string(key).size());
        }
    }
    return "LibreOffice";
}

}  // namespace

std::optional<fs::path> officeProgramFolder() {
    const auto soffice = platform::findExecutable("soffice");
    if (!soffice) return std::nullopt;
    std::error_code ec;
    // soffice on PATH is often a link, and the folder of the link holds neither versionrc nor
    // Calc's library.
    const fs::path real = fs::canonical(*soffice, ec);
    return (ec ? *soffice : real).parent_path();
}

void to_json(nlohmann::json& j, const InstallProbe& p) {
    j = {{"installed", p.installed}, {"version", p.version}, {"path", p.path}};
}

InstallProbe CheckHancom() {
    for (const auto& row : kFolders) {
        const char* base = std::getenv(row.base);
        // An empty base would turn the row into a path relative to the working directory.
        if (base == nullptr || *base == '\0') continue;
        const fs::path joined = fs::path(base) / row.folder;
        std::error_code ec;
        if (fs::is_directory(joined, ec)) return {true, row.version, joined.string()};
    }
    // The word processor of this platform is the HWP engine beside the program.
    if (const auto engine = hwp::findEngine()) return {true, engine->version, engine->folder.string()};
    return {};
}

InstallProbe CheckExcel() {
    // The spreadsheet converter of this platform is LibreOffice Calc.
    const auto program = officeProgramFolder();
    std::error_code ec;
    // libsclo.so is Calc's own library, so an office installed without Calc counts as not found.
    if (!program || !fs::exists(*program / "libsclo.so", ec)) return {};
    return {true, officeVersion(*program), program->string()};
}

void probeHancomAtStartup(App&) {
    const auto probe = CheckHancom();
    if (probe.installed) logLine("[HWP] word processor found: {} ({})", probe.version, probe.path);
    else logLine("[HWP] word processor not found");
}

}  // namespace mv
