// The XLSX reader on a 10,000-row NEIS-style workbook with shared strings: rows per second and peak
// memory, beside the floor of reading the same sheet's XML with pugixml alone (unzip, parse, visit
// every cell's value, no shared strings or formats). Each measure runs in a child process of its own,
// so its peak resident memory is its own; the turns alternate within one run.
//
//   xlsx_bench [--rows N] [--turns N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "support/xlsx_fixture.hpp"
#include "util/xlsx_reader.hpp"
#include "util/zip_archive.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::string makeWorkbook(int rows) {
    static const char* kNames[] = {"김민수", "이서연", "박지우", "최하준", "정다은", "강도윤", "조서아"};
    static const char* kPlaces[] = {"구청", "시립도서관", "주민센터", "복지관"};
    static const char* kContents[] = {"환경정화 활동", "도서 정리", "급식 도우미", "교통 안전 캠페인", "경로당 방문"};
    return mv::test::makeXlsx([rows](lxw_workbook*, lxw_worksheet* sheet) {
        const char* header[] = {"번호", "성명", "봉사일자", "장소 또는 주관기관", "활동내용", "시간"};
        for (int c = 0; c < 6; ++c) worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), header[c], nullptr);
        for (int r = 1; r <= rows; ++r) {
            const auto row = static_cast<lxw_row_t>(r);
            char date[16];
            std::snprintf(date, sizeof date, "2026.%02d.%02d", 3 + r % 10, 1 + r % 28);
            worksheet_write_number(sheet, row, 0, 1 + r % 35, nullptr);
            worksheet_write_string(sheet, row, 1, kNames[r % 7], nullptr);
            worksheet_write_string(sheet, row, 2, date, nullptr);
            worksheet_write_string(sheet, row, 3, kPlaces[r % 4], nullptr);
            worksheet_write_string(sheet, row, 4, kContents[r % 5], nullptr);
            worksheet_write_number(sheet, row, 5, 1 + r % 4, nullptr);
        }
    });
}

// The reader: open, shared strings, styles, every row as displayed texts. Returns the rows read.
std::size_t readWithReader(const std::string& bytes) {
    auto book = mv::XlsxWorkbook::open(bytes);
    if (!book) return 0;
    auto rows = book->rows(0);
    return rows ? rows->size() : 0;
}

// The floor: unzip the sheet, parse it with pugixml, visit each cell's raw value.
std::size_t readWithPugixml(const std::string& bytes) {
    auto zip = mv::ZipArchive::open(bytes);
    if (!zip) return 0;
    auto xml = zip->read("xl/worksheets/sheet1.xml");
    if (!xml) return 0;
    pugi::xml_document document;
    if (!document.load_buffer(xml->data(), xml->size())) return 0;
    std::size_t rows = 0, bytesSeen = 0;
    for (pugi::xml_node row : document.document_element().child("sheetData").children("row")) {
        ++rows;
        for (pugi::xml_node cell : row.children("c")) bytesSeen += std::strlen(cell.child("v").text().get());
    }
    return bytesSeen > 0 ? rows : 0;
}

struct Measure {
    double seconds;
    long peakKiB;
    std::size_t rows;
};

// Runs `read` in a child: its time from the child's own clock, its peak memory from the kernel.
template <class F>
Measure inChild(const std::string& bytes, F work) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        const auto start = Clock::now();
        const std::size_t rows = work(bytes);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%.9f %zu", seconds, rows);
        (void)!::write(pipeFds[1], line, static_cast<std::size_t>(n));
        _exit(0);
    }
    close(pipeFds[1]);
    char line[64] = {};
    (void)!::read(pipeFds[0], line, sizeof line - 1);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Measure m{};
    std::sscanf(line, "%lf %zu", &m.seconds, &m.rows);
    m.peakKiB = usage.ru_maxrss;
    return m;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rows = 10'000, turns = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--rows") == 0) rows = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--turns") == 0) turns = std::atoi(argv[i + 1]);
    }
    const std::string bytes = makeWorkbook(rows);
    std::printf("workbook: %d rows, %zu bytes zipped\n", rows, bytes.size());
    // The workbook is made before the children fork, so both start from the same resident set.
    const long base = inChild(bytes, [](const std::string&) { return std::size_t{1}; }).peakKiB;
    std::vector<double> readerTimes, floorTimes;
    long readerPeak = 0, floorPeak = 0;
    std::size_t readerRows = 0, floorRows = 0;
    for (int t = 0; t < turns; ++t) {
        const Measure reader = inChild(bytes, readWithReader);
        const Measure floorRun = inChild(bytes, readWithPugixml);
        readerTimes.push_back(reader.seconds);
        floorTimes.push_back(floorRun.seconds);
        readerPeak = std::max(readerPeak, reader.peakKiB);
        floorPeak = std::max(floorPeak, floorRun.peakKiB);
        readerRows = reader.rows;
        floorRows = floorRun.rows;
    }
    const double readerSeconds = median(readerTimes), floorSeconds = median(floorTimes);
    std::printf("XlsxWorkbook (open + rows, texts as shown): %zu rows, median %.2f ms, %.0f rows/s, peak %.1f MiB (+%.1f over the idle child)\n",
                readerRows, readerSeconds * 1e3, static_cast<double>(readerRows) / readerSeconds, readerPeak / 1024.0,
                (readerPeak - base) / 1024.0);
    std::printf("floor (unzip + pugixml parse + visit values): %zu rows, median %.2f ms, %.0f rows/s, peak %.1f MiB (+%.1f)\n",
                floorRows, floorSeconds * 1e3, static_cast<double>(floorRows) / floorSeconds, floorPeak / 1024.0,
                (floorPeak - base) / 1024.0);
    std::printf("ratio: time %.2fx, added memory %.2fx\n", readerSeconds / floorSeconds,
                static_cast<double>(readerPeak - base) / static_cast<double>(std::max(1L, floorPeak - base)));
    return readerRows == static_cast<std::size_t>(rows + 1) ? 0 : 1;
}
