#include "documents/path_rules.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "core/store/secure_db.hpp"
#include "documents/work_dirs.hpp"
#include "util/file_io.hpp"

namespace mv::documents {

namespace {

namespace fs = std::filesystem;

fs::path resolvedFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path real = fs::weakly_canonical(folder, ec);
    return ec ? folder.lexically_normal() : real;
}

// `real` is `folder` itself or lies below it (both resolved).
bool within(const fs::path& real, const fs::path& folder) {
    const auto rel = real.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

bool insideFolder(const fs::path& real, const fs::path& folder) {
    const auto rel = real.lexically_relative(resolvedFolder(folder));
    return !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".";
}

// The file `path` names with every link followed; nothing for a link that leads nowhere.
std::optional<fs::path> resolvedForReading(const std::string& path) {
    if (fs::path(path).filename().string().size() > NAME_MAX) return std::nullopt;
    std::error_code ec;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        fs::path real = fs::canonical(path, ec);
        if (ec) return std::nullopt;
        return real;
    }
    fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    return real;
}

// Whether `real` lies where documents may be: named by this run (a dialog's answer or the program's own
// writing, as `given`) or inside the data folder or a work folder of ours.
bool allowedPlace(const App& app, const std::string& given, const fs::path& real) {
    if (app.wasChosen(given) || app.wasWritten(given) || app.wasWritten(real.string())) return true;
    return insideFolder(real, paths::appDataDir()) || insideOwnWorkDir(real);
}

}  // namespace

bool isProgramFile(const fs::path& real) {
    // The main store and its write-ahead log, shared memory and journal.
    const fs::path store = secureDBPath();
    if (real.parent_path() == resolvedFolder(store.parent_path()) &&
        real.filename().string().starts_with(store.filename().string()))
        return true;
    // The key, the secrets and the knowledge store live in the key folder, the replica in its own.
    for (const auto& folder : {paths::keyDir(), paths::replicaDir()})
        if (folder && within(real, resolvedFolder(*folder))) return true;
    // Downloaded installers and their hand-over scripts.
    const auto rel = real.lexically_relative(resolvedFolder(paths::tempDir()));
    return !rel.empty() && rel.begin()->string().starts_with("marovinta_update_");
}

bool mayUseDocumentPath(const App& app, const std::string& path) {
    if (path.empty()) return false;
    const auto real = resolvedForReading(path);
    if (!real || isProgramFile(*real)) return false;
    return allowedPlace(app, path, *real);
}

Result<fs::path> documentWriteTarget(const App& app, const std::string& path) {
    if (path.empty()) return fail(kPathRefused);
    std::error_code ec;
    const fs::path given = fs::absolute(path, ec);
    if (ec) return fail(kPathRefused);
    const fs::path name = given.filename();
    if (name.empty() || name == "." || name == "..") return fail(kPathRefused);
    if (name.string().size() > NAME_MAX) return fail(kNameTooLong);
    const fs::path folder = fs::weakly_canonical(given.parent_path(), ec);
    if (ec) return fail(kPathRefused);
    const fs::path target = folder / name;
    // A link under the name (even one that leads nowhere yet) or a folder, device or pipe is no document.
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail(kPathRefused);
    if (isProgramFile(target) || !allowedPlace(app, path, target)) return fail(kPathRefused);
    return target;
}

Status placeDocument(const fs::path& from, const fs::path& target) {
    const std::string data = MV_TRY(fileio::readFile(from));
    // A short temporary name of its own: the document's name may be as long as a name can be.
    const fs::path tmp = fileio::tempNameBeside(target.parent_path() / ".marovinta-save");
    auto placed = fileio::replaceViaTemp(tmp, target, data, 0644);
    if (!placed) ::unlink(tmp.c_str());
    return placed;
}

Result<fs::path> writeDocumentVia(App& app, const std::string& path, std::string_view extension,
                                  std::string_view placeFailed, const std::function<Status(const fs::path&)>& write) {
    const fs::path target = MV_TRY(documentWriteTarget(app, path));
    auto dir = WorkDir::make("hwpfill_");
    if (!dir) return fail("임시 폴더 생성 실패: " + dir.error().message);
    const fs::path staged = dir->path() / ("document" + std::string(extension));
    MV_TRY_STATUS(write(staged));
    if (!placeDocument(staged, target)) return fail(std::string(placeFailed));
    app.rememberWrittenPath(path);
    app.rememberWrittenPath(target.string());
    return target;
}

}  // namespace mv::documents
