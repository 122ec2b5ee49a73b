// Page drawing (librsvg, cairo, gdk-pixbuf) and PDF page pictures (poppler) live in a module of their own
// beside the program, "marovinta-render.so", loaded on first use: a run that never draws a page maps none
// of those libraries. The core reaches the module only through this table; page_render.hpp and
// hwp_pages.hpp keep their functions and forward to it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "documents/page_render.hpp"
#include "util/result.hpp"

namespace mv::pages {

// Bounds of the page pictures of one PDF: the screens show the first pages, and a page as large as a
// wall stays a picture of a few megapixels (scaled down, its proportions kept).
inline constexpr int kMaxPdfPagePictures = 300;
inline constexpr double kMaxPagePicturePixels = 4'000'000;

// The pictures of a PDF's first pages: slot i holds page i's file, or is empty when that page could not
// be drawn; at most kMaxPdfPagePictures slots, whatever `pageCount` (the document's pages) says.
struct PdfPageFiles {
    std::vector<fs::path> files;
    int pageCount = 0;
};

struct RenderFunctions {
    Status (*writePdf)(int pageCount, const PageSource& page, const fs::path& out);
    Status (*writeImage)(const std::string& svg, const std::string& format, const fs::path& out);
    Result<Image> (*readImage)(const fs::path& file);
    Status (*writePng)(const Image& image, const fs::path& out);
    // The first pages of the PDF in `pdf` as "page_0001.png", ... in `folder` (96 per inch, less for a page
    // beyond kMaxPagePicturePixels). An error when the PDF cannot be opened.
    Result<PdfPageFiles> (*renderPdfPages)(std::string_view pdf, const fs::path& folder);
    // The plain text of every page of the PDF in `pdf`, pages joined by a line break. The error is
    // "open" when the PDF cannot be opened, "text" when its text cannot be read.
    Result<std::string> (*pdfText)(std::string_view pdf);
};

// The module's one entry point: its table, alive for the life of the process.
using RenderTableFn = const RenderFunctions* (*)();
inline constexpr const char* kRenderModuleFile = "marovinta-render.so";
inline constexpr const char* kRenderTableSymbol = "marovinta_render_table_v2";

// The module's table, loaded once (thread-safe) from beside the program; a clear error when the module
// is missing or broken (the reason goes to the log once).
Result<const RenderFunctions*> renderModule();

// Renders PDF pages through the module (see RenderFunctions::renderPdfPages).
Result<PdfPageFiles> renderPdfPages(std::string_view pdf, const fs::path& folder);

// The text of a PDF through the module (see RenderFunctions::pdfText).
Result<std::string> pdfText(std::string_view pdf);

}  // namespace mv::pages
