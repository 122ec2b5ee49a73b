/*
 * Creates private scratch folders, deletes them with their owner object, and tells whether a path
 * lies inside such a folder. Creation and the check share no record of the folders made; the check
 * goes by location, name prefix, type and owner on disk.
 */
#include "documents/work_dirs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/startup/app_paths.hpp"

namespace mv::documents {

namespace {

// WorkDir::make accepts any prefix, but insideOwnWorkDir recognises only these, so a new prefix
// must be added here as well.
constexpr std::array<std::string_view, 10> kPrefixes = {"hwpwork_",    "hwp_",    "hwptext_",  "hwppages_", "pdfconv_",
                                                       "hwpexport_", "kordoc_", "preview_", "hwpfill_",  "officeconv_"};

}  // namespace

Result<WorkDir> WorkDir::make(std::string_view prefix) {
    std::string pattern = (paths::tempDir() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so afterwards `pattern` holds the real
    // folder name.
    if (::mkdtemp(pattern.data()) == nullptr) return fail(std::strerror(errno));
    return WorkDir(fs::path(pattern));
}

WorkDir::~WorkDir() {
    // A moved-from WorkDir has an empty path and must not delete the folder its successor now
    // owns.
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing filesystem_error out of
    // the destructor; the error is dropped.
    fs::remove_all(path_, ec);
}

bool insideOwnWorkDir(const fs::path& path) {
    std::error_code ec;
    const fs::path tmp = fs::weakly_canonical(paths::tempDir(), ec);
    if (ec) return false;
    // Both sides are resolved before comparing, so symbolic links and ".." parts cannot make an
    // outside path look like an inside one.
    const fs::path real = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const auto rel = real.lexically_relative(tmp);
    // With /tmp as the base, /tmp/hwp_a/x gives "hwp_a/x", /etc/x starts with ".." and /tmp itself
    // gives ".".
    if (rel.empty() || rel.begin() == rel.end() || *rel.begin() == ".." || *rel.begin() == ".") return false;
    const std::string top = rel.begin()->string();
    bool ours = false;
    for (const auto prefix : kPrefixes) ours = ours || top.starts_with(prefix);
    // The work folder itself does not count, only something below it: "hwp_a" is refused,
    // "hwp_a/x" passes.
    if (!ours || std::next(rel.begin()) == rel.end()) return false;
    struct stat st {};
    return ::stat((tmp / top).c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace mv::documents
