// The interface files compiled into the program (generated from frontend/dist at build time).
#pragma once

#include <span>
#include <string_view>

namespace mv {

struct EmbeddedFile {
    std::string_view path;  // relative to dist, with '/' separators: "index.html", "assets/index-abc.js"
    std::string_view data;
    // The same bytes compressed at build time; empty when that form would not be smaller.
    std::string_view br = {};
    std::string_view gzip = {};
};

// Defined by the generated source; the files stay in the program's read-only data.
std::span<const EmbeddedFile> embeddedFiles();

}  // namespace mv
