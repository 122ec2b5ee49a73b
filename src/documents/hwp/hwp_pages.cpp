/*
 * Turns an HWP document into base64 PNG pages, by printing it to PDF and rendering that, or by
 * having the word processor export pictures directly. extractHwpPages tries the PDF way first and
 * falls back to the direct export when the conversion fails or rendering yields no page. Both ways
 * run their word processor step through runHwpPathJob and leave their files in the caller's
 * folder. Page functions report failure as an empty list plus a log line, whereas convertHwpToPdf
 * returns a Status.
 */
#include "documents/hwp/hwp_pages.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/startup/app.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/render_module.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Applies to each job separately, so a PDF conversion followed by the direct export can use it
// twice.
constexpr auto kPageJobLimit = 120s;

// An unreadable or missing file counts as size 0, so it fails the callers' minimum-size tests
// without separate error handling.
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
        // The length test keeps prefix and suffix from sharing characters: with "aba" and "ba",
        // the name "aba" would otherwise pass both checks.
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
        case PathJobAnswer::Kind::TimedOut:
            return fail("HWP→PDF 변환 시간 초과");
        case PathJobAnswer::Kind::Done:
            break;
    }
    // Done means only that the job ran to its end; it may still carry an error text.
    if (!answer.error.empty()) return fail(answer.error);
    return {};
}

PdfPictures renderPdfPictures(const fs::path& pdf, const fs::path& folder) {
    PdfPictures pictures;
    const auto bytes = fileio::readFile(pdf);
    // Starts out as a failure, so an unreadable PDF and a failed rendering leave through the same
    // exit below, with no pages.
    Result<pages::PdfPageFiles> files = fail("PDF를 열 수 없습니다");
    if (bytes) files = pages::renderPdfPages(*bytes, folder);
    if (!files) {
        logLine("[PdfConv] PDF→PNG render error: {}", files.error().message);
        logLine("[PdfConv] PDF→PNG rendered {} pages", 0);
        return pictures;
    }
    pictures.pageCount = files->pageCount;
    for (const auto& file : files->files) {
        // Pictures of 100 bytes or less are skipped, as are unreadable ones. The list can thus be
        // shorter than pageCount, and an index in it need not equal the page's position.
        if (file.empty() || sizeOf(file) <= 100) continue;
        if (auto png = fileio::readFile(file)) pictures.pages.push_back(base64::encode(*png));
    }
    logLine("[PdfConv] PDF→PNG rendered {} pages", pictures.pages.size());
    if (files->pageCount > static_cast<int>(files->files.size()))
        logLine("[PdfConv] pictures of the first {} of {} pages only", files->files.size(), files->pageCount);
    return pictures;
}

std::vector<std::string> renderPdfToPages(const fs::path& pdf, const fs::path& folder) {
    return renderPdfPictures(pdf, folder).pages;
}

std::vector<std::string> extractHwpPagesDirect(App& app, const fs::path& input, const fs::path& folder) {
    const auto answer = runHwpPathJob(app, "HWP 페이지 이미지", input.string(), (folder / "out.png").string(), "pages",
                                      kPageJobLimit);
    if (answer.kind == PathJobAnswer::Kind::TimedOut) {
        logLine("[PdfConv] HWP direct pages export timed out");
        return {};
    }
    const std::string& error = answer.error;
    if (!error.empty()) {
        logLine("[PdfConv] HWP direct pages export error: {}", error);
        return {};
    }
    std::vector<std::string> pages;
    // The job is given "out.png" as its output path, and the page pictures are found beside it by
    // the same beginning and ending.
    for (const auto& file : filesLike(folder, "out", ".png")) {
        if (file.filename() == "out.png") continue;  // the job's marker
        // A picture may still be growing after the job has ended, so each file gets five looks,
        // 200 ms apart. One that stays at 100 bytes or less for that second is left out, and the
        // others are still returned.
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
    // Waits for the printed PDF to exceed 1000 bytes, with up to 20 tries 300 ms apart, about 6
    // seconds in all. Rendering then reads the copy, not the file the word processor wrote.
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
    if (!copyError.empty()) logLine("[PdfConv] Failed to copy PDF for rendering: {}", copyError);
    // If no copy was made, rendering finds no file and returns an empty list, which leads to the
    // direct export below.
    auto pages = renderPdfToPages(copy, folder);
    if (!pages.empty()) return pages;
    logLine("[PdfConv] PDF→PNG render failed, falling back to direct image export");
    return extractHwpPagesDirect(app, input, folder);
}

}  // namespace mv
