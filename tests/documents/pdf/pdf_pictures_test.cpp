// Page pictures of PDFs the teacher picks: a page as large as a wall and a very long document stay within
// the pictures' bounds, while the PDF and its text stay whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/startup/app.hpp"
#include "documents/pdf/pdf_convert.hpp"
#include "documents/render_module.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

// A PDF of `pages` square pages `side` points wide, each saying "page N".
std::string makePdf(int pages, int side) {
    // Object number n sits at index n - 1: the catalog is 1, the page tree 2 and the font 3. The
    // page tree stays empty until the page numbers are known.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < pages; ++i) {
        // Each page takes two object numbers, the page and then its content stream: the first page
        // gets 4 and 5, the second 6 and 7.
        const int page = 4 + 2 * i;
        kids += std::to_string(page) + " 0 R ";
        const std::string content = "BT /F1 12 Tf 10 20 Td (page " + std::to_string(i + 1) + ") Tj ET";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(side) + " " +
                          std::to_string(side) + "] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(page + 1) + " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>";
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t n = 0; n < objects.size(); ++n) {
        // Recorded before the object is appended, because the cross-reference table needs the byte
        // position where each object starts.
        offsets.push_back(out.size());
        out += std::to_string(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // The table has one entry more than there are objects, since entry 0 heads the list of free
    // entries.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[24];
        // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a
        // space, the letter n, and a space with the newline. The buffer also has room for the
        // terminating null.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    // One page makes five objects and so a Size of 6. The number after startxref is the position
    // where the table begins, taken before the table was appended.
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// Width and height from a PNG's header.
std::pair<long, long> pngSize(const std::string& png) {
    // Reads a big-endian 32-bit number. Going through unsigned char keeps bytes of 0x80 and above
    // from turning negative, and the top byte is widened to long before its shift by 24.
    const auto at = [&png](std::size_t i) {
        return (static_cast<long>(static_cast<unsigned char>(png[i])) << 24) |
               (static_cast<unsigned char>(png[i + 1]) << 16) | (static_cast<unsigned char>(png[i + 2]) << 8) |
               static_cast<unsigned char>(png[i + 3]);
    };
    // The width follows the 8-byte signature and the 8 bytes of chunk length and type, so it
    // starts at 16 and the height at 20. Anything under 24 bytes, such as the empty string used
    // when decoding fails, gives 0 by 0 without being read.
    return png.size() < 24 ? std::pair<long, long>{0, 0} : std::pair<long, long>{at(16), at(20)};
}

struct PdfPictures : ::testing::Test {
    test::TempHome home;
    std::unique_ptr<App> app = std::make_unique<App>();
};

// The picture is bounded from both sides: not above the maximum, and within one percent of it, so
// the page is not shrunk more than necessary.
TEST_F(PdfPictures, AWallSizedPageIsScaledDownToTheMaximumPixelCount) {
    const std::string pdf = makePdf(1, 14'400);  // 200 inches: 368 megapixels at 96 per inch
    // Shows that a file under one kilobyte can ask for an enormous picture, so the size of the
    // upload says nothing about the drawing cost.
    ASSERT_LT(pdf.size(), 1024u);
    const PdfConvertResult r = ConvertToPdfAndImages(*app, "벽보.pdf", base64::encode(pdf));
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_TRUE(r.error.empty()) << r.error;
    ASSERT_EQ(r.pages.size(), 1u);
    const auto [width, height] = pngSize(base64::decode(r.pages[0]).value_or(""));
    EXPECT_LE(width * height, static_cast<long>(pages::kMaxPagePicturePixels));
    EXPECT_GT(width * height, static_cast<long>(pages::kMaxPagePicturePixels * 0.99));
    EXPECT_EQ(width, height) << "the proportions stay";
    // Only the picture is scaled; the PDF comes back byte for byte.
    EXPECT_EQ(base64::decode(r.pdf_base64).value_or(""), pdf);

    // An ordinary page keeps 96 per inch.
    const PdfConvertResult a4 = ConvertToPdfAndImages(*app, "a.pdf", base64::encode(makePdf(1, 720)));
    ASSERT_TRUE(a4.success) << a4.error;
    // 720 points are 10 inches, which at 96 per inch makes 960 pixels a side.
    EXPECT_EQ(pngSize(base64::decode(a4.pages[0]).value_or("")), (std::pair<long, long>{960, 960}));
}

TEST_F(PdfPictures, ALongPdfIsDrawnUpToTheLimitAndSaysSoWhileItsTextStaysWhole) {
    // The texts checked below spell out 305 and 300, so changing the limit constant means changing
    // them too.
    const int count = pages::kMaxPdfPagePictures + 5;
    const std::string pdf = makePdf(count, 72);
    const PdfConvertResult r = ConvertToPdfAndImages(*app, "긴 문서.pdf", base64::encode(pdf));
    // Here success comes together with a non-empty error text, which serves as a notice about the
    // pages left undrawn.
    ASSERT_TRUE(r.success) << r.error;
    EXPECT_EQ(r.pages.size(), static_cast<std::size_t>(pages::kMaxPdfPagePictures));
    // The page count follows the pictures made, not the 305 pages in the PDF.
    EXPECT_EQ(r.page_count, pages::kMaxPdfPagePictures);
    EXPECT_EQ(r.error, "전체 305쪽 중 앞의 300쪽만 미리보기 그림으로 만들었습니다. PDF에는 모든 쪽이 들어 있습니다.");
    EXPECT_EQ(base64::decode(r.pdf_base64).value_or(""), pdf);

    const auto text = pages::pdfText(pdf);
    ASSERT_TRUE(text) << text.error().message;
    // Page 305 lies beyond the last picture, so finding its text shows that the text reader does
    // not stop at the picture limit.
    EXPECT_NE(text->find("page 305"), std::string::npos);

    // At the limit nothing is said.
    const PdfConvertResult whole = ConvertToPdfAndImages(*app, "a.pdf", base64::encode(makePdf(pages::kMaxPdfPagePictures, 72)));
    ASSERT_TRUE(whole.success) << whole.error;
    EXPECT_EQ(whole.pages.size(), static_cast<std::size_t>(pages::kMaxPdfPagePictures));
    EXPECT_TRUE(whole.error.empty()) << whole.error;
}

}  // namespace
}  // namespace mv
