/*
 * Opens a ZIP held in memory through libzip and inflates single entries on demand. Opening hands
 * the heap-held bytes to libzip, then walks the entry table once to collect the names and to
 * refuse archives whose entry count or declared sizes pass the limits. Reading finds an entry by
 * its position in that name list and charges what it inflates to a running total, so all reads
 * from one archive share a single budget.
 */
#include "util/zip_archive.hpp"

#include <zip.h>

#include <algorithm>

namespace mv {

namespace {

constexpr const char* kNotAZip = "압축 파일 형식이 아니거나 손상된 파일입니다.";
constexpr const char* kTooLarge = "압축 파일의 내용이 너무 큽니다.";

}  // namespace

// zip_discard frees the archive without writing changes back, which fits an archive opened
// read-only.
void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(std::string bytes, ZipLimits limits) {
    ZipArchive result;
    result.limits_ = limits;
    // libzip's buffer source points into these bytes instead of copying them, and the 0 passed
    // below as its free flag leaves them ours to release. On the heap the string keeps its address
    // when the ZipArchive is moved.
    result.bytes_ = std::make_unique<std::string>(std::move(bytes));
    if (result.bytes_->empty()) return fail(kNotAZip);

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(result.bytes_->data(), result.bytes_->size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return fail(kNotAZip);
    }
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    // Only a successful open takes over the source, so this failure path has to free it.
    if (archive == nullptr) {
        zip_source_free(source);
        return fail(kNotAZip);
    }
    result.archive_.reset(archive);

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0) return fail(kNotAZip);
    if (static_cast<std::uint64_t>(count) > limits.maxEntries) return fail("압축 파일에 항목이 너무 많습니다.");
    result.names_.reserve(static_cast<std::size_t>(count));
    std::uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS, &stat) != 0 ||
            (stat.valid & ZIP_STAT_NAME) == 0) {
            return fail(kNotAZip);
        }
        if ((stat.valid & ZIP_STAT_SIZE) != 0) declared += stat.size;
        if (declared > limits.maxTotalSize) return fail(kTooLarge);
        result.names_.emplace_back(stat.name);
    }
    return result;
}

bool ZipArchive::contains(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

Result<std::string> ZipArchive::read(std::string_view name) {
    const auto found = std::find(names_.begin(), names_.end(), name);
    if (found == names_.end()) return fail("압축 파일에 '" + std::string(name) + "' 항목이 없습니다.");
    // open stored one name per index, so a position in names_ is also libzip's entry index; among
    // duplicate names the first entry wins.
    const auto index = static_cast<zip_uint64_t>(found - names_.begin());

    zip_file_t* file = zip_fopen_index(archive_.get(), index, 0);
    if (file == nullptr) return fail(kNotAZip);
    std::string out;
    char buffer[64 * 1024];
    zip_int64_t got = 0;
    bool over = false;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
        const auto size = static_cast<std::uint64_t>(got);
        // Checked against what really comes out: a header may understate its entry's size.
        if (out.size() + size > limits_.maxEntrySize || totalRead_ + size > limits_.maxTotalSize) {
            over = true;
            break;
        }
        totalRead_ += size;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    zip_fclose(file);
    if (over) return fail(kTooLarge);
    if (got < 0) return fail(kNotAZip);
    return out;
}

}  // namespace mv
