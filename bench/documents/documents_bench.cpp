// Document conversions through the program beside the bare outside tools on the same files, turn about
// in one run:
//   build/dev/bench/documents_bench [runs=3]
// PDF → page PNGs (12 pages, `ConvertToPdfAndImages`) against `pdftoppm -png -r 96`; DOCX → PDF
// (`ConvertWordToPdf`) against a bare `soffice --convert-to pdf` with a fresh profile; `ConvertToMarkdown`
// of that 12-page DOCX against kordoc alone on the same file; and `ConvertToMarkdown` of a 50-page HWP
// document: time, the program's peak memory and kordoc's.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "documents/hwp/hancom_probe.hpp"
#include "documents/hwp/hwp_engine.hpp"
#include "documents/text/kordoc_bridge.hpp"
#include "platform/process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"
#include "../bench_timing.hpp"

namespace fs = std::filesystem;
using mv::bench::Clock;
using namespace mv;

namespace {

using mv::bench::median;
using mv::bench::ms;
using mv::bench::readAll;

// The temporary stream is destroyed at the end of the statement, which closes the file, so a tool
// started next reads the whole content.
void writeAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// True only when runProcess gives a result and that result reports ok. The limit of 300 seconds
// leaves room for slow office conversions.
bool run(const std::vector<std::string>& argv) {
    auto r = platform::runProcess(argv, {.timeout = std::chrono::seconds(300)});
    return r && r->ok();
}

// A kB figure of /proc/<pid>/status ("VmHWM", "VmRSS").
long statusKb(pid_t pid, const std::string& key) {
    // A matching line looks like "VmHWM:    20480 kB": the parse starts after the colon, atol
    // skips the blanks and stops before the unit, giving 20480. A process that is gone or a key
    // that is not there gives -1.
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so the medians at the end have at
    // least one sample.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto office = officeProgramFolder();
    const auto engine = hwp::findEngine();
    const auto kordocTool = kordoc::find();
    // Checked before any work, since each of the three is needed for a source document or a
    // measurement.
    if (!office || !engine || !kordocTool) {
        std::fprintf(stderr, "LibreOffice, the HWP engine or kordoc is missing (scripts/install-deps)\n");
        return 1;
    }
    const std::string soffice = (*office / "soffice").string();
    test::TempHome home;
    const fs::path work = home.root() / "work";
    fs::create_directories(work);
    fs::create_directories(home.tmp());

    // Sources: a 12-page Word document (and its PDF), a 50-page HWP document.
    std::string html = "<html><head><meta charset=\"utf-8\"></head><body>";
    // Each paragraph after the first forces a page break before itself, so 12 short paragraphs
    // make 12 pages without a blank one in front. The page_count check in the loop relies on this
    // number.
    for (int i = 1; i <= 12; ++i)
        html += std::string("<p") + (i > 1 ? " style=\"page-break-before: always\"" : "") + ">쪽 " + std::to_string(i) +
                " 가정통신문 본문입니다.</p>";
    writeAll(work / "doc.html", html + "</body></html>");
    // A profile inside the work folder keeps soffice away from the user's own profile, which a
    // running office could hold locked. Both source conversions share it.
    const std::string profile = "-env:UserInstallation=file://" + (work / "profile").string();
    // The order matters: the DOCX comes from the HTML and the PDF from that DOCX, so the second
    // conversion runs only once the first has succeeded.
    if (!run({soffice, profile, "--headless", "--convert-to", "docx:MS Word 2007 XML", "--outdir", work.string(),
              (work / "doc.html").string()}) ||
        !run({soffice, profile, "--headless", "--convert-to", "pdf", "--outdir", work.string(), (work / "doc.docx").string()})) {
        std::fprintf(stderr, "could not make the sources\n");
        return 1;
    }
    const fs::path hwp50 = work / "long.hwp";
    if (!run({engine->node.string(), hwp::kEngineNodeFlag, MV_SOURCE_DIR "/tests/support/make_hwp_fixture.mjs",
              engine->folder.string(), "50", hwp50.string()})) {
        std::fprintf(stderr, "could not make the HWP document\n");
        return 1;
    }
    // The sources are read and encoded once, before any timing, so the program's figures don't
    // include preparing its input.
    const std::string pdfData = base64::encode(readAll(work / "doc.pdf"));
    const std::string docxData = base64::encode(readAll(work / "doc.docx"));
    const std::string hwpData = base64::encode(readAll(hwp50));

    auto program = test::startHeadless(home.environment(), home.tmp());
    if (!program) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }

    // One sample per run goes into each list. The Ours and Floor lists pair the program with the
    // bare tool, docxText pairs with docxKordoc, and markdown holds the HWP times.
    std::vector<double> pagesOurs, pagesFloor, pdfOurs, pdfFloor, markdown, docxText, docxKordoc;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        const auto pages = test::callOp(*program, "ConvertToPdfAndImages", {"doc.pdf", pdfData});
        pagesOurs.push_back(ms(Clock::now() - t));
        // The answer is checked after its time is taken, so the check costs nothing in the figure,
        // and a wrong page count ends the benchmark instead of being averaged in.
        if (pages["result"]["page_count"] != 12) {
            std::fprintf(stderr, "ConvertToPdfAndImages: %s\n", pages.dump().substr(0, 300).c_str());
            return 1;
        }
        // A new folder for each run, so the loop over its files encodes only the 12 pictures of
        // this run and not those of earlier ones.
        const fs::path out = work / ("floor" + std::to_string(i));
        fs::create_directories(out);
        t = Clock::now();
        // The floor also reads the pictures back and encodes them, as the answer must carry them.
        run({"pdftoppm", "-png", "-r", "96", (work / "doc.pdf").string(), (out / "page").string()});
        std::size_t encoded = 0;
        for (const auto& e : fs::directory_iterator(out)) encoded += base64::encode(readAll(e.path())).size();
        pagesFloor.push_back(ms(Clock::now() - t));
        (void)encoded;

        t = Clock::now();
        const auto pdf = test::callOp(*program, "ConvertWordToPdf", {"doc.docx", docxData});
        pdfOurs.push_back(ms(Clock::now() - t));
        if (pdf["result"]["success"] != true) {
            std::fprintf(stderr, "ConvertWordToPdf: %s\n", pdf.dump().substr(0, 300).c_str());
            return 1;
        }
        // The folder is new in each run, so soffice has to build its profile again every time and
        // that cost is part of the floor.
        const fs::path bare = work / ("bare" + std::to_string(i));
        fs::create_directories(bare);
        t = Clock::now();
        run({soffice, "-env:UserInstallation=file://" + (bare / "profile").string(), "--headless", "--convert-to", "pdf",
             "--outdir", bare.string(), (work / "doc.docx").string()});
        pdfFloor.push_back(ms(Clock::now() - t));

        t = Clock::now();
        const auto wordText = test::callOp(*program, "ConvertToMarkdown", {"doc.docx", docxData});
        docxText.push_back(ms(Clock::now() - t));
        if (wordText["result"]["success"] != true) {
            std::fprintf(stderr, "ConvertToMarkdown (DOCX): %s\n", wordText.dump().substr(0, 300).c_str());
            return 1;
        }
        t = Clock::now();
        // Calls the parser script through node directly, so neither Base64 nor the request to the
        // program is in this time.
        run({kordocTool->node.string(), (kordocTool->folder / "kordoc_parser.mjs").string(), (work / "doc.docx").string()});
        docxKordoc.push_back(ms(Clock::now() - t));

        t = Clock::now();
        const auto text = test::callOp(*program, "ConvertToMarkdown", {"long.hwp", hwpData});
        markdown.push_back(ms(Clock::now() - t));
        if (text["result"]["success"] != true) {
            std::fprintf(stderr, "ConvertToMarkdown: %s\n", text.dump().substr(0, 300).c_str());
            return 1;
        }
    }
    // VmHWM is the highest resident size since the program started, so it covers all the
    // conversions of all runs, not just the HWP one. It counts the program's own process without
    // its children, and has to be read while that process is alive.
    const long programPeak = statusKb(program->process->pid(), "VmHWM");

    // kordoc's own peak on the same document, measured in a process of its own whose only child is kordoc.
    const fs::path hwpCopy = work / "kordoc.hwp";
    fs::copy_file(hwp50, hwpCopy);
    const fs::path peakFile = work / "kordoc_peak";
    const auto before = Clock::now();
    // RUSAGE_CHILDREN reports the largest child a process has waited for. This process has already
    // run soffice and other tools, which could hide kordoc's figure; a forked process starts with
    // no children of its own, so there the maximum is kordoc's.
    const pid_t measurer = ::fork();
    if (measurer == 0) {
        auto parsed = platform::runProcess(
            {kordocTool->node.string(), (kordocTool->folder / "kordoc_parser.mjs").string(), hwpCopy.string()});
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        // ru_maxrss is in KiB on Linux, too large a number for an exit status, so it goes back
        // through a file; -1 marks a failed parse.
        writeAll(peakFile, std::to_string(parsed && parsed->ok() ? usage.ru_maxrss : -1));
        ::_exit(0);
    }
    // The wait has to end before the peak file is read, because the forked process writes it just
    // before leaving.
    int status = 0;
    ::waitpid(measurer, &status, 0);
    // A single sample that also includes the fork and the writing of the peak file.
    const double kordocMs = ms(Clock::now() - before);
    const long kordocPeak = std::atol(readAll(peakFile).c_str());

    // The ratios divide one median by the other rather than taking the median of per-run ratios:
    // 300 ms against 200 ms prints 1.50x.
    std::printf("PDF → 12 page PNGs: program %.0f ms, pdftoppm -r 96 (+ Base64) %.0f ms: %.2fx\n", median(pagesOurs),
                median(pagesFloor), median(pagesOurs) / median(pagesFloor));
    std::printf("DOCX → PDF: program %.0f ms, bare soffice %.0f ms: %.2fx\n", median(pdfOurs), median(pdfFloor),
                median(pdfOurs) / median(pdfFloor));
    std::printf("ConvertToMarkdown, 12-page DOCX: program %.0f ms, kordoc alone %.0f ms: %.2fx\n", median(docxText),
                median(docxKordoc), median(docxText) / median(docxKordoc));
    // The program's time here is a median over the runs, while kordoc's comes from the one
    // measured process. Both peaks are in KiB, hence the division by 1024 for MiB.
    std::printf("ConvertToMarkdown, 50-page HWP: %.0f ms (kordoc alone %.0f ms); peak memory: program %.1f MiB, "
                "kordoc %.1f MiB\n",
                median(markdown), kordocMs, programPeak / 1024.0, kordocPeak / 1024.0);
    // The ratios are only printed; no limit on them changes the exit code.
    return 0;
}
