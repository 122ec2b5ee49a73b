// Temporary folders of the document jobs: made private under the system's temporary folder with a
// name prefix of ours ("hwpwork_", "hwptext_", ...), removed when their job ends.
#pragma once

#include <filesystem>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace mv::documents {

namespace fs = std::filesystem;

class WorkDir {
public:
    // A fresh folder named `prefix` + random characters that only this user can enter.
    static Result<WorkDir> make(std::string_view prefix);
    WorkDir(WorkDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    WorkDir& operator=(WorkDir&&) = delete;
    ~WorkDir();
    const fs::path& path() const { return path_; }

private:
    explicit WorkDir(fs::path p) : path_(std::move(p)) {}
    fs::path path_;
};

// True when `path` lies inside a temporary folder that this program makes (by its prefix, directly under
// the system's temporary folder, owned by this user).
bool insideOwnWorkDir(const fs::path& path);

}  // namespace mv::documents
