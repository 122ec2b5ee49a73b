// ZIP containers read from memory: order and contents of entries, damaged bytes, and the limits that
// keep a hostile file from filling memory.
#include "util/zip_archive.hpp"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "support/temp_home.hpp"
#include "support/xlsx_fixture.hpp"
#include "util/file_io.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;

using test::makeZip;

TEST(ZipArchive, ReadsEntriesInStoredOrderAndNamesStayNames) {
    // The last name sorts before the others, so a list sorted by name would fail the order check
    // below, and its "../" parts must come back unchanged.
    const std::string zipped = makeZip({{"xl/workbook.xml", "<workbook/>"},
                                        {"xl/worksheets/sheet3.xml", "<sheet>한글</sheet>"},
                                        {"../../evil.txt", "x"}});
    auto archive = ZipArchive::open(zipped);
    ASSERT_TRUE(archive) << archive.error().message;
    EXPECT_EQ(archive->names(),
              (std::vector<std::string>{"xl/workbook.xml", "xl/worksheets/sheet3.xml", "../../evil.txt"}));
    // value_or("") turns a failed read into an empty string, so the comparison fails with a
    // message instead of touching a missing value.
    EXPECT_EQ(archive->read("xl/worksheets/sheet3.xml").value_or(""), "<sheet>한글</sheet>");
    EXPECT_EQ(archive->read("../../evil.txt").value_or(""), "x") << "a hostile name is only looked up";
    EXPECT_TRUE(archive->contains("xl/workbook.xml"));
    auto missing = archive->read("xl/sharedStrings.xml");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "압축 파일에 'xl/sharedStrings.xml' 항목이 없습니다.");
}

TEST(ZipArchive, BytesThatAreNotAWholeZipAreRefused) {
    const std::string zipped = makeZip({{"a.txt", std::string(5000, 'a')}});
    // The inputs are nothing at all, a local header signature followed by text, plain HTML, and
    // the first half of a real archive, which has lost the central directory that ZIP keeps at its
    // end.
    for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"),
                                      std::string("<html>hello</html>"), zipped.substr(0, zipped.size() / 2)}) {
        auto archive = ZipArchive::open(bytes);
        // The size printed on failure tells which of the four inputs was accepted.
        ASSERT_FALSE(archive) << bytes.size();
        EXPECT_EQ(archive.error().message, "압축 파일 형식이 아니거나 손상된 파일입니다.");
    }
}

TEST(ZipArchive, LimitsHoldOnEntriesEntrySizeAndTotal) {
    const std::string many = makeZip({{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}});
    auto tooMany = ZipArchive::open(many, {.maxEntries = 3});
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().message, "압축 파일에 항목이 너무 많습니다.");

    // A megabyte of zeros deflates to about a kilobyte: the limit is on what comes out.
    const std::string bomb = makeZip({{"zeros", std::string(1 << 20, '\0')}, {"small", "ok"}});
    // Proves the premise: the packed bytes are far below the 64 KiB entry limit, so only the
    // unpacked size can break it.
    ASSERT_LT(bomb.size(), 16u * 1024);
    // The total of 4 MiB leaves room for both entries, so opening succeeds and the 1 MiB entry is
    // refused only when read.
    auto archive = ZipArchive::open(bomb, {.maxEntrySize = 64 * 1024, .maxTotalSize = 4 << 20});
    ASSERT_TRUE(archive);
    auto big = archive->read("zeros");
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message, "압축 파일의 내용이 너무 큽니다.");
    EXPECT_EQ(archive->read("small").value_or(""), "ok") << "a refused entry leaves the others readable";

    // The entries declare 1,048,578 bytes against 524,288, so opening itself fails, before any
    // read.
    EXPECT_FALSE(ZipArchive::open(bomb, {.maxTotalSize = 512 * 1024})) << "declared sizes over the total";

    const std::string two = makeZip({{"a", std::string(40'000, 'a')}, {"b", std::string(40'000, 'b')}});
    // The declared 80,000 bytes fit in 100,000, so the archive opens; two reads use 80,000 and a
    // third would reach 120,000.
    auto both = ZipArchive::open(two, {.maxTotalSize = 100'000});
    ASSERT_TRUE(both);
    ASSERT_TRUE(both->read("a"));
    ASSERT_TRUE(both->read("b"));
    EXPECT_FALSE(both->read("a")) << "reading again counts toward the archive's total";
}

}  // namespace
}  // namespace mv
