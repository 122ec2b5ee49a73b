// Inside the page drawing module: the functions its table hands out.
#pragma once

#include "documents/render_module.hpp"

namespace mv::pages::render {

Status writePdf(int pageCount, const PageSource& page, const fs::path& out);
Status writeImage(const std::string& svg, const std::string& format, const fs::path& out);
Result<Image> readImage(const fs::path& file);
Status writePng(const Image& image, const fs::path& out);
Result<PdfPageFiles> renderPdfPages(std::string_view pdf, const fs::path& folder);
Result<std::string> pdfText(std::string_view pdf);

}  // namespace mv::pages::render
