// HWP pages as pictures: through a PDF of the document when it can be made and read, otherwise straight
// from the word processor's page pictures. Also the PDF → page pictures renderer these use.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace mv {

class App;

// A "pdf" path job on the HWP worker, waiting at most 120 s for its answer.
Status convertHwpToPdf(App& app, const std::filesystem::path& input, const std::filesystem::path& output);

// Page pictures (Base64 PNG) of an HWP or HWPX document, made in `folder`.
std::vector<std::string> extractHwpPages(App& app, const std::filesystem::path& input, const std::filesystem::path& folder,
                                         const std::string& extension);

// The word processor's own page pictures ("pages" path job into "out.png" in `folder`).
std::vector<std::string> extractHwpPagesDirect(App& app, const std::filesystem::path& input,
                                               const std::filesystem::path& folder);

// The first pages of a PDF (at most pages::kMaxPdfPagePictures) as "page_0001.png", ... in `folder` (96
// per inch, large pages scaled down); their Base64 in page order.
std::vector<std::string> renderPdfToPages(const std::filesystem::path& pdf, const std::filesystem::path& folder);

// The same, with the number of pages the PDF has (0 when it could not be opened).
struct PdfPictures {
    std::vector<std::string> pages;
    int pageCount = 0;
};
PdfPictures renderPdfPictures(const std::filesystem::path& pdf, const std::filesystem::path& folder);

}  // namespace mv
