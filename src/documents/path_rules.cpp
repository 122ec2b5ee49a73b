#include "documents/path_rules.hpp"

#include <filesystem>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "documents/work_dirs.hpp"

namespace mv::documents {

namespace {

namespace fs = std::filesystem;

bool insideFolder(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const auto rel = real.lexically_relative(base);
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

}  // namespace

bool mayUseDocumentPath(const App& app, const std::string& path) {
    if (path.empty()) return false;
    if (app.wasChosen(path)) return true;
    return insideFolder(path, paths::appDataDir()) || insideOwnWorkDir(path);
}

}  // namespace mv::documents
