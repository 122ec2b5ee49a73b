/*
 * Reads and writes whole files through POSIX descriptors and prepares folders and files with
 * narrow modes. The functions that put a file in place share one path: write a temporary file,
 * flush and close it, give it the target's name in one step, then sync the folder. A reader thus
 * finds the old content or the complete new one, not a half-written file.
 */
#include "util/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace mv::fileio {

namespace {

// Sole owner of a descriptor; a negative value means none, as after a failed open. A copy would
// close the same number twice.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes now and reports the close's own error (a late write error can surface here).
    int reset() {
        if (fd_ < 0) return 0;
        // Given up before the close result is known: Linux frees the number even when close
        // reports an error, and a second close could hit a file another thread just opened.
        const int rc = ::close(std::exchange(fd_, -1));
        return rc;
    }

private:
    int fd_;
};

// Reads errno, so it must be called before anything else that may change it, such as an unlink for
// tidying up.
std::string errnoText(std::string_view what, const fs::path& file) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(errno);
}

// write may take less than it was given: of 10 bytes it may accept 6, and the next round sends the
// remaining 4.
Status writeAll(int fd, std::string_view data, const fs::path& file) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("write", file));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes, flushes and closes a freshly opened file descriptor.
Status finishFile(UniqueFd& fd, std::string_view data, const fs::path& file) {
    MV_TRY_STATUS(writeAll(fd.get(), data, file));
    // Must come before the caller's rename or link; otherwise a crash could leave the final name
    // on a file whose data never reached the disk.
    if (::fsync(fd.get()) != 0) return fail(errnoText("fsync", file));
    if (fd.reset() != 0) return fail(errnoText("close", file));
    return {};
}

}  // namespace

// Creates missing parents first: for /a/b/c with only /a present, b is made, then c. The mode,
// less the umask, goes to new folders; existing ones keep theirs.
Status makeDirs(const fs::path& dir, mode_t mode) {
    if (dir.empty()) return {};
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return {};
    const fs::path parent = dir.parent_path();
    // The root is its own parent, which ends the recursion.
    if (!parent.empty() && parent != dir) MV_TRY_STATUS(makeDirs(parent, mode));
    // EEXIST is accepted because another process may have made the folder meanwhile; the check
    // below still refuses a plain file of that name.
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) return fail(errnoText("mkdir", dir));
    if (!fs::is_directory(dir, ec)) return fail("not a folder: " + dir.string());
    return {};
}

Result<std::string> readFile(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return fail(errnoText("open", file));
    std::string out;
    std::array<char, 16384> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoText("read", file));
        }
        if (n == 0) break;
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return out;
}

bool hasContent(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    return !ec && size > 0;
}

// Keeps the target's folder, so a later rename or link stays on one file system. The suffix is
// ".tmp-" and 16 hex digits.
fs::path tempNameBeside(const fs::path& target) {
    std::array<unsigned char, 8> random{};
    if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        // Uniqueness only; the process id and a counter serve when the random source is unavailable.
        static std::atomic<unsigned> counter{0};
        // For process 1234 (0x4d2) the second call gives 0x104d2, so calls in one process differ.
        const unsigned value = static_cast<unsigned>(::getpid()) ^ (counter++ << 16);
        std::memcpy(random.data(), &value, sizeof value);
    }
    std::string suffix = ".tmp-";
    for (const unsigned char b : random) {
        static constexpr char hex[] = "0123456789abcdef";
        suffix += hex[b >> 4];
        suffix += hex[b & 15];
    }
    fs::path out = target;
    out += suffix;
    return out;
}

// Makes a new or changed name survive a crash. Best effort: the file is already in place, so
// failures are not reported. An empty path is the parent of a bare file name, hence ".".
void syncDir(const fs::path& dir) {
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd) (void)::fsync(fd.get());
}

// The caller chooses the temporary name, and a leftover under it is reused. O_NOFOLLOW refuses a
// link there, which would redirect the write.
Status replaceViaTemp(const fs::path& tmp, const fs::path& target, std::string_view data, mode_t mode) {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return fail(errnoText("create", tmp));
    // A temporary file left by an earlier crash keeps its old mode through O_TRUNC; set it again.
    if (::fchmod(fd.get(), mode) != 0) return fail(errnoText("chmod", tmp));
    MV_TRY_STATUS(finishFile(fd, data, tmp));
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errnoText("rename", target));
    syncDir(target.parent_path());
    return {};
}

// True when this call made the target, false when the name was already taken; in that case the
// existing file is untouched.
Result<bool> createExclusive(const fs::path& target, std::string_view data, mode_t mode) {
    const fs::path tmp = tempNameBeside(target);
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return fail(errnoText("create", tmp));
    // Declared after the exclusive open, so it only removes a file made here. After a link the
    // data lives on under the target's name; after a rename there is nothing left to unlink.
    struct RemoveTemp {
        const fs::path& path;
        ~RemoveTemp() { ::unlink(path.c_str()); }
    } removeTemp{tmp};
    if (::fchmod(fd.get(), mode) != 0) return fail(errnoText("chmod", tmp));
    MV_TRY_STATUS(finishFile(fd, data, tmp));
    // link() never replaces an existing name, so a key made by a concurrent start is kept.
    if (::link(tmp.c_str(), target.c_str()) == 0) {
        syncDir(target.parent_path());
        return true;
    }
    if (errno == EEXIST) return false;
    // Some file systems have no hard links; renaming without replacement gives the same guarantee.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        syncDir(target.parent_path());
        return true;
    }
    if (errno == EEXIST) return false;
    return fail(errnoText("link", target));
}

// Holds the whole source in memory. The copy gets the given mode, not that of the source.
Status copyReplacing(const fs::path& from, const fs::path& to, mode_t mode) {
    const std::string data = MV_TRY(readFile(from));
    const fs::path tmp = tempNameBeside(to);
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) return fail(errnoText("create", tmp));
    if (::fchmod(fd.get(), mode) != 0) {
        // The text is built before the unlink, which may overwrite errno.
        const std::string error = errnoText("chmod", tmp);
        ::unlink(tmp.c_str());
        return fail(error);
    }
    if (auto done = finishFile(fd, data, tmp); !done) {
        ::unlink(tmp.c_str());
        return done;
    }
    if (::rename(tmp.c_str(), to.c_str()) != 0) {
        const std::string error = errnoText("rename", to);
        ::unlink(tmp.c_str());
        return fail(error);
    }
    syncDir(to.parent_path());
    return {};
}

Status makePrivateDir(const fs::path& dir) {
    MV_TRY_STATUS(makeDirs(dir, 0700));
    if (::chmod(dir.c_str(), 0700) != 0) return fail(errnoText("chmod", dir));
    return {};
}

// Opened without O_TRUNC, so existing content stays, and a missing file is created empty. SQLite
// uses these suffixes beside a database, as in "x.db-wal"; absent ones are skipped.
Status makePrivateStoreFile(const fs::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return fail(errnoText("open", file));
    if (::fchmod(fd.get(), 0600) != 0) return fail(errnoText("chmod", file));
    for (const char* sidecar : {"-wal", "-shm", "-journal"}) {
        const fs::path side = fs::path(file.string() + sidecar);
        if (::chmod(side.c_str(), 0600) != 0 && errno != ENOENT) return fail(errnoText("chmod", side));
    }
    return {};
}

// Names are gathered first, because a directory iterator need not cope predictably with entries
// removed during the walk. An unreadable folder gives 0, and an empty prefix matches every entry.
int removeByPrefix(const fs::path& dir, std::string_view prefix) {
    std::vector<fs::path> matches;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with(prefix)) matches.push_back(it->path());
    }
    int removed = 0;
    for (const fs::path& file : matches) {
        // An entry that cannot be removed is not counted and does not stop the rest.
        if (fs::remove(file, ec)) ++removed;
    }
    return removed;
}

}  // namespace mv::fileio
