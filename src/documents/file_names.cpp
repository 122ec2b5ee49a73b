/*
 * Cuts document names down to a base name, extension or stem by looking at the text alone, and
 * writes a whole buffer to a file in one go.
 */
#include "documents/file_names.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace mv::documents {

std::string baseName(const std::string& name) {
    const auto cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base.empty() || base == "." || base == "..") base = "document";
    return base;
}

std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return {};
    // A dot in a folder name is no extension: "a.b/c" gives "", as a slash follows its last dot.
    if (name.find_first_of("/\\", dot) != std::string::npos) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string stemOf(const std::string& base) {
    const auto dot = base.rfind('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string safeExtension(const std::string& name) {
    const std::string ext = extensionOf(name);
    // The size counts the dot, so ".hwpx" is 5 and a lone "." is refused.
    if (ext.size() < 2 || ext.size() > 8) return {};
    for (std::size_t i = 1; i < ext.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(ext[i]))) return {};
    return ext;
}

Status writeFile(const std::filesystem::path& file, std::string_view bytes) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f == nullptr) return fail(std::strerror(errno));
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Kept before fclose runs, which may overwrite errno.
    const int writeError = ok ? 0 : errno;
    // fclose flushes the buffer, so a full disk may show only here; it comes first in the test so
    // the file is closed after a failed write too.
    if (std::fclose(f) != 0 || !ok) return fail(std::strerror(ok ? errno : writeError));
    return {};
}

}  // namespace mv::documents
