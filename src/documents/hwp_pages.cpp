/*
 * Gets page pictures by the better of two routes. The document is first printed to a PDF by the
 * HWP worker and drawn here with Poppler; if the PDF cannot be made or yields no picture, the
 * worker is asked for the word processor's own page pictures. Both worker jobs block the calling
 * thread, so they must not be started from the worker's own thread. Intermediate files stay in the
 * caller's folder, and the pictures come back as Base64 in page order.
 */
#include "documents/hwp_pages.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "core/app.hpp"
#include "documents/hwp_worker.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts from the moment the queue has taken the job. Waiting for room in the queue can take 90 s
// before that, so one call may block for about 210 s.
constexpr auto kPageJobLimit = 120s;

// Answers 0 for a missing file, which the size checks below treat like one that is still empty.
std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// Files in `folder` named `prefix`…`suffix`, in name order.
std::vector<fs::path> filesLike(const fs::path& folder, const std::string& prefix, const std::string& suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix))
            out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

Status convertHwpToPdf(App& app, const fs::path& input, const fs::path& output) {
    const auto answer = runHwpPathJob(app, "HWP→PDF 변환", input.string(), output.string(), "pdf", kPageJobLimit);
    switch (answer.kind) {
        case PathJobAnswer::Kind::Busy:
            return fail(answer.error);
        // A timed-out answer carries no error text, so it gets its own here.
        case PathJobAnswer::Kind::TimedOut:
            return fail("HWP→PDF 변환 시간 초과");
        case PathJobAnswer::Kind::Done:
            break;
    }
    if (!answer.error.empty()) return fail(answer.error);
    return {};
}

std::vector<std::string> renderPdfToPages(const fs::path& pdf, const fs::path& folder) {
    std::vector<std::string> pages;
    const auto bytes = fileio::readFile(pdf);
    // Poppler reads from these bytes without copying them, so they have to outlive each document
    // made from them; they are released only after the threads have been joined.
    std::unique_ptr<poppler::document> doc(
        bytes ? poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())) : nullptr);
    if (!doc || doc->is_locked()) {
        logLine("[PdfConv] PDF→PNG render error: {}", "PDF를 열 수 없습니다");
        logLine("[PdfConv] PDF→PNG rendered {} pages", 0);
        return pages;
    }
    const int count = doc->pages();
    doc.reset();
    // Pages are drawn by a few threads at once, each with a document of its own (one document is not
    // safe to draw from two threads); page i goes to slot i, so the order stays the page order.
    std::vector<std::string> slots(static_cast<std::size_t>(std::max(count, 0)));
    // Half the hardware threads, but at least 1 and at most 4, and no more than there are pages.
    // Eight hardware threads give 4 for a long document and 2 for a two-page one; an unknown count
    // (0) gives 1.
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) / 2, 1, std::min(4, std::max(count, 1)));
    auto drawEvery = [&](int first) {
        std::unique_ptr<poppler::document> own(
            poppler::document::load_from_raw_data(bytes->data(), static_cast<int>(bytes->size())));
        if (!own) return;
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
        // The pages are dealt out in turn: with 10 pages and 4 threads, the first thread draws
        // indexes 0, 4 and 8 and the second 1, 5 and 9. No slot is written by two threads, so no
        // lock is needed.
        for (int i = first; i < count; i += threads) {
            std::unique_ptr<poppler::page> page(own->create_page(i));
            if (!page) continue;
            const poppler::image image = renderer.render_page(page.get(), 96.0, 96.0);
            char name[32];
            std::snprintf(name, sizeof name, "page_%04d.png", i + 1);
            const fs::path file = folder / name;
            if (!image.is_valid() || !image.save(file.string(), "png")) continue;
            // A file this small is taken for a failed picture, and its slot stays empty.
            if (sizeOf(file) <= 100) continue;
            if (auto png = fileio::readFile(file)) slots[static_cast<std::size_t>(i)] = base64::encode(*png);
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(drawEvery, t);
    // The calling thread draws the first share itself, which is why the helpers start at 1.
    drawEvery(0);
    for (auto& h : helpers) h.join();
    // Pages that could not be drawn are dropped without a gap, so an index in the result is not a
    // reliable page number.
    for (auto& page : slots)
        if (!page.empty()) pages.push_back(std::move(page));
    logLine("[PdfConv] PDF→PNG rendered {} pages", pages.size());
    return pages;
}

std::vector<std::string> extractHwpPagesDirect(App& app, const fs::path& input, const fs::path& folder) {
    const auto answer = runHwpPathJob(app, "HWP 페이지 이미지", input.string(), (folder / "out.png").string(), "pages",
                                      kPageJobLimit);
    if (answer.kind == PathJobAnswer::Kind::TimedOut) {
        logLine("[PdfConv] HWP direct pages export timed out");
        return {};
    }
    const std::string& error = answer.error;
    // Covers a busy worker as well, whose answer carries the busy text as its error.
    if (!error.empty()) {
        logLine("[PdfConv] HWP direct pages export error: {}", error);
        return {};
    }
    std::vector<std::string> pages;
    for (const auto& file : filesLike(folder, "out", ".png")) {
        if (file.filename() == "out.png") continue;  // the job's marker
        // The worker may report success while a picture is still being written. Each file gets
        // five looks 200 ms apart, about 1 s; one that stays at 100 bytes or less is left out.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (sizeOf(file) > 100) {
                if (auto bytes = fileio::readFile(file)) pages.push_back(base64::encode(*bytes));
                break;
            }
            std::this_thread::sleep_for(200ms);
        }
    }
    logLine("[PdfConv] HWP direct export: {} pages", pages.size());
    return pages;
}

std::vector<std::string> extractHwpPages(App& app, const fs::path& input, const fs::path& folder, const std::string&) {
    const fs::path printed = folder / "hwp_temp.pdf";
    if (auto pdf = convertHwpToPdf(app, input, printed); !pdf) {
        logLine("[PdfConv] HWP→PDF failed: {}, falling back to direct image export", pdf.error().message);
        return extractHwpPagesDirect(app, input, folder);
    }
    const fs::path copy = folder / "render_input.pdf";
    std::string copyError;
    // Waits up to 20 × 300 ms = 6 s for the printed PDF to be readable and larger than 1000 bytes,
    // then renders from a copy instead of the file the word processor wrote.
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto bytes = fileio::readFile(printed);
        if (bytes && bytes->size() > 1000) {
            std::FILE* f = std::fopen(copy.c_str(), "wb");
            const bool ok = f != nullptr && std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
            if (f != nullptr && std::fclose(f) != 0) copyError = "쓰기 실패";
            copyError = ok ? copyError : std::string("쓰기 실패");
            break;
        }
        copyError = bytes ? "PDF가 너무 작습니다" : bytes.error().message;
        std::this_thread::sleep_for(300ms);
    }
    // Only logged: without a copy to open, renderPdfToPages returns nothing and the direct route
    // below takes over.
    if (!copyError.empty()) logLine("[PdfConv] Failed to copy PDF for rendering: {}", copyError);
    auto pages = renderPdfToPages(copy, folder);
    if (!pages.empty()) return pages;
    logLine("[PdfConv] PDF→PNG render failed, falling back to direct image export");
    return extractHwpPagesDirect(app, input, folder);
}

}  // namespace mv
