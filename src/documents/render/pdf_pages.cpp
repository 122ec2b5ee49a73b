#include <algorithm>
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

}  // namespace

Result<std::vector<fs::path>> renderPdfPages(std::string_view pdf, const fs::path& folder) {
    std::unique_ptr<poppler::document> doc(open(pdf));
    if (!doc || doc->is_locked()) return fail("PDF를 열 수 없습니다");
    const int count = doc->pages();
    doc.reset();
    // Pages are drawn by a few threads at once, each with a document of its own (one document is not
    // safe to draw from two threads); page i goes to slot i, so the order stays the page order.
    std::vector<fs::path> slots(static_cast<std::size_t>(std::max(count, 0)));
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, std::min(4, std::max(count, 1)));
    auto drawEvery = [&](int first) {
        std::unique_ptr<poppler::document> own(open(pdf));
        if (!own) return;
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        for (int i = first; i < count; i += threads) {
            std::unique_ptr<poppler::page> page(own->create_page(i));
            if (!page) continue;
            const poppler::image image = renderer.render_page(page.get(), 96.0, 96.0);
            char name[32];
            std::snprintf(name, sizeof name, "page_%04d.png", i + 1);
            const fs::path file = folder / name;
            if (image.is_valid() && image.save(file.string(), "png")) slots[static_cast<std::size_t>(i)] = file;
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(drawEvery, t);
    drawEvery(0);
    for (auto& h : helpers) h.join();
    return slots;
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
