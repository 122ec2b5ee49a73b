/*
 * Creates the template folders, names the files kept there and checks that a path lies inside.
 * Folders are made by the ensure functions; the check creates nothing and answers false while the
 * folder is missing.
 */
#include "documents/templates/template_files.hpp"

#include "core/startup/app_paths.hpp"
#include "util/file_io.hpp"
#include "util/password.hpp"

namespace mv::templates {

namespace {

fs::path templateDir() { return paths::appDataDir() / "templates"; }

}  // namespace

Result<fs::path> ensureTemplateSourceDir() {
    const fs::path dir = templateDir();
    MV_TRY_STATUS(fileio::makeDirs(dir, 0755));
    return dir;
}

Result<fs::path> ensureTemplateResultsDir() {
    const fs::path dir = MV_TRY(ensureTemplateSourceDir()) / "results";
    MV_TRY_STATUS(fileio::makeDirs(dir, 0755));
    return dir;
}

std::string uploadBaseName(std::string_view fileName) {
    const auto cut = fileName.find_last_of("/\\");
    const std::string_view base = cut == std::string_view::npos ? fileName : fileName.substr(cut + 1);
    if (base.empty() || base == ".") return "template.hwpx";
    return std::string(base);
}

std::string keptSourceName(std::string_view baseName, std::string_view content) {
    std::string keyed;
    keyed.reserve(baseName.size() + content.size());
    keyed.append(baseName).append(content);
    return password::sha256Hex(keyed).substr(0, 16) + "_" + std::string(baseName);
}

bool insideTemplateDir(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path folder = fs::canonical(templateDir(), ec);
    if (ec) return false;
    // Both paths are made canonical, so links and ".." are resolved before they are compared.
    const fs::path real = fs::canonical(path, ec);
    if (ec || !fs::is_regular_file(real, ec)) return false;
    // Compared by path element, not by text: a file in a sibling "templates-old" gives
    // "../templates-old/..." and is refused, though its path begins with the same characters.
    const fs::path rel = real.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

}  // namespace mv::templates
