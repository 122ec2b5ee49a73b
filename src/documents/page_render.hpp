// Page drawings (SVG) turned into files: one PDF holding every page, or one picture per page; and the
// pictures read back for joining.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace mv::pages {

namespace fs = std::filesystem;

// The drawing of page `index` (0-based).
using PageSource = std::function<Result<std::string>(int index)>;

// Writes a PDF of `pageCount` pages, each as large as its drawing (96 drawing units to the inch).
Status writePdf(int pageCount, const PageSource& page, const fs::path& out);

// Writes one drawing as a picture; the format follows `format` ("PNG", "BMP", "JPG" or "JPEG").
Status writeImage(const std::string& svg, const std::string& format, const fs::path& out);

// A decoded picture: straight (not premultiplied) RGBA, 4 bytes a pixel, rows without padding.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// Reads a PNG, JPEG or BMP file.
Result<Image> readImage(const fs::path& file);

// Writes `image` as PNG.
Status writePng(const Image& image, const fs::path& out);

}  // namespace mv::pages
