// Reading ZIP containers (XLSX, ODT, HWPX) from memory. Everything stays in memory: entry names are
// looked up, never turned into paths, and the limits below hold against what the entries really
// inflate to, not only what their headers declare.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

struct zip;

namespace mv {

struct ZipLimits {
    std::size_t maxEntries = 10'000;
    std::uint64_t maxEntrySize = 64ull << 20;   // one inflated entry
    std::uint64_t maxTotalSize = 256ull << 20;  // all entries read from one archive together
};

class ZipArchive {
public:
    // Takes the container's bytes. Fails on bytes that are not a ZIP, more entries than allowed or
    // entries that declare more than the total limit.
    static Result<ZipArchive> open(std::string bytes, ZipLimits limits = {});

    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    // Entry names in the archive's own order (folders included, as stored).
    const std::vector<std::string>& names() const { return names_; }
    bool contains(std::string_view name) const;
    // The whole inflated entry; fails when it is missing, damaged or over a limit.
    Result<std::string> read(std::string_view name);

private:
    struct Closer {
        void operator()(zip* archive) const;
    };
    ZipArchive() = default;

    std::unique_ptr<std::string> bytes_;  // libzip reads from this buffer; it must not move
    std::unique_ptr<zip, Closer> archive_;
    std::vector<std::string> names_;
    ZipLimits limits_;
    std::uint64_t totalRead_ = 0;
};

}  // namespace mv
