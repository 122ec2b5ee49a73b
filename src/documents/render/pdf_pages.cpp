#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "documents/render/render_impl.hpp"

namespace mv::pages::render {

namespace {

poppler::document* open(std::string_view pdf) {
    return poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size()));
}

constexpr double kPictureResolution = 96.0;  // dots per inch; a PDF page is measured in points (72 per inch)

// 96 per inch, or less for a page that would pass kMaxPagePicturePixels (its proportions kept).
double pictureResolution(const poppler::page& page) {
    const poppler::rectf box = page.page_rect(poppler::media_box);
    const double scale = kPictureResolution / 72.0;
    const double pixels = std::fabs(box.width() * scale) * std::fabs(box.height() * scale);
    if (!(pixels > kMaxPagePicturePixels)) return kPictureResolution;
    return kPictureResolution * std::sqrt(kMaxPagePicturePixels / pixels);
}

}  // namespace

Result<PdfPageFiles> renderPdfPages(std::string_view pdf, const fs::path& folder) {
    std::unique_ptr<poppler::document> doc(open(pdf));
    if (!doc || doc->is_locked()) return fail("PDF를 열 수 없습니다");
    PdfPageFiles out;
    out.pageCount = std::max(doc->pages(), 0);
    doc.reset();
    const int count = std::min(out.pageCount, kMaxPdfPagePictures);
    // Pages are drawn by a few threads at once, each with a document of its own (one document is not
    // safe to draw from two threads); page i goes to slot i, so the order stays the page order.
    out.files.resize(static_cast<std::size_t>(count));
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, std::min(4, std::max(count, 1)));
    auto drawEvery = [&](int first) {
        std::unique_ptr<poppler::document> own(open(pdf));
        if (!own) return;
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        for (int i = first; i < count; i += threads) {
            std::unique_ptr<poppler::page> page(own->create_page(i));
            if (!page) continue;
            const double resolution = pictureResolution(*page);
            const poppler::image image = renderer.render_page(page.get(), resolution, resolution);
            char name[32];
            std::snprintf(name, sizeof name, "page_%04d.png", i + 1);
            const fs::path file = folder / name;
            if (image.is_valid() && image.save(file.string(), "png")) out.files[static_cast<std::size_t>(i)] = file;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(drawEvery, t);
    drawEvery(0);
    for (auto& h : helpers) h.join();
    return out;
}

Result<std::string> pdfText(std::string_view pdf) {
    // A PDF with only an owner password opens; one that needs a user password stays locked.
    std::unique_ptr<poppler::document> doc(open(pdf));
    if (!doc || doc->is_locked()) return fail("open");
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) return fail("text");
        const poppler::byte_array utf8 = page->text().to_utf8();
        if (i > 0) text.push_back('\n');
        text.append(utf8.begin(), utf8.end());
    }
    return text;
}

}  // namespace mv::pages::render
