/*
 * Turns one Base64 document into a PDF and page pictures, choosing the route by file extension.
 * The decoded bytes go into a work folder; a PDF is drawn as it is, an Office file is made into a
 * PDF first and then drawn, and an HWP file gets its pictures from an extraction of its own. The
 * pictures decide success: without them the call fails, while a missing PDF only leaves
 * `pdf_base64` empty.
 */
#include "documents/pdf/pdf_convert.hpp"

#include <filesystem>

#include "documents/file_names.hpp"
#include "documents/hwp/hwp_pages.hpp"
#include "documents/office/office_convert.hpp"
#include "documents/render_module.hpp"
#include "documents/work_dirs.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;

}  // namespace

void to_json(nlohmann::json& j, const PdfConvertResult& r) {
    j = {{"success", r.success}, {"pdf_base64", r.pdf_base64}, {"pages", r.pages}, {"page_count", r.page_count}};
    // A successful result can carry an error text too, the notice about the picture limit, so
    // callers must judge by `success`.
    if (!r.error.empty()) j["error"] = r.error;
}

PdfConvertResult ConvertToPdfAndImages(App& app, const std::string& fileName, const std::string& base64Data) {
    PdfConvertResult result;
    const std::string name = documents::baseName(fileName);
    logLine("[PdfConv] Start: {}", name);
    const auto bytes = base64::decode(base64Data);
    if (!bytes) {
        result.error = "데이터 디코딩 실패";
        return result;
    }
    auto dir = documents::WorkDir::make("pdfconv_");
    if (!dir) {
        result.error = "임시 폴더 생성 실패";
        return result;
    }
    const std::string ext = documents::extensionOf(name);
    // Only the extension of the outside name reaches the disk.
    const fs::path input = dir->path() / ("input" + documents::safeExtension(name));
    if (!documents::writeFile(input, *bytes)) {
        result.error = "임시 파일 저장 실패";
        return result;
    }
    const fs::path pages = dir->path() / "pages";
    std::error_code ec;
    fs::create_directory(pages, ec);
    const fs::path converted = dir->path() / "input.pdf";

    fs::path pdf;  // the PDF to keep and draw; empty when none was made
    int pdfPages = 0;  // pages of the drawn PDF, beyond the pictures when it passes their limit
    // Captures by reference and reads `pdf` when called, so each branch sets `pdf` first.
    const auto draw = [&] {
        PdfPictures pictures = renderPdfPictures(pdf, pages);
        result.pages = std::move(pictures.pages);
        pdfPages = pictures.pageCount;
    };
    // A failed conversion, decode or write leaves `pdf` empty; drawing is then skipped and the
    // empty page list below ends the call with an error.
    auto fromOffice = [&](const OfficeConvertResult& office) {
        if (!office.success) return;
        const auto data = base64::decode(office.data);
        if (data && documents::writeFile(converted, *data)) pdf = converted;
    };
    if (ext == ".pdf") {
        pdf = input;
        draw();
    } else if (ext == ".ppt" || ext == ".pptx") {
        fromOffice(ConvertPptToPdf(name, base64Data));
        if (!pdf.empty()) draw();
    } else if (ext == ".xls" || ext == ".xlsx") {
        // Works from file to file, so the result lands at `converted` without a Base64 round trip.
        if (auto made = convertExcelToPdfDirect(input, converted); !made)
            logLine("[PdfConv] Excel→PDF failed: {}", made.error().message);
        else
            pdf = converted;
        if (!pdf.empty()) draw();
    } else if (ext == ".doc" || ext == ".docx") {
        fromOffice(ConvertWordToPdf(name, base64Data));
        if (!pdf.empty()) draw();
    } else if (ext == ".hwp" || ext == ".hwpx") {
        // The pictures come from `input`, so a failed PDF conversion does not stop them.
        // `pdfPages` stays 0 on this route, which keeps the limit notice away.
        if (convertHwpToPdf(app, input, converted)) pdf = converted;
        result.pages = extractHwpPages(app, input, pages, ext);
    } else {
        result.error = "지원하지 않는 파일 형식: " + ext;
        return result;
    }

    if (result.pages.empty()) {
        result.error = "페이지 이미지를 생성하지 못했습니다";
        return result;
    }
    if (!pdf.empty()) {
        if (auto data = fileio::readFile(pdf)) result.pdf_base64 = base64::encode(*data);
    }
    result.success = true;
    // Counts the pictures made, not the PDF's pages; past the limit, the full total appears only
    // in the notice.
    result.page_count = static_cast<int>(result.pages.size());
    // The whole document stays in the PDF; the teacher is told the pictures stop early.
    if (pdfPages > pages::kMaxPdfPagePictures)
        result.error = "전체 " + std::to_string(pdfPages) + "쪽 중 앞의 " + std::to_string(pages::kMaxPdfPagePictures) +
                       "쪽만 미리보기 그림으로 만들었습니다. PDF에는 모든 쪽이 들어 있습니다.";
    return result;
}

}  // namespace mv
