/*
 * Drives the word processor through its automation object to turn one document into the requested
 * output. A job works on a private copy of the input, opens it, zeroes the gutter section by
 * section, then tries ways of writing the output until one leaves a usable file. A PDF is printed
 * first and text is saved directly first; both fall back to the save-as action, which is the only
 * route for pictures. The helpers poll the disk, because an accepted command does not prove that a
 * file is there. The automation object in the App is shared with later jobs, so a failure has to
 * quit it while a success leaves it open and cleared.
 */
#include "documents/hwp/hwp_path_job.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/startup/app.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/page_render.hpp"
#include "documents/work_dirs.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::AutomationObject;
using platform::Variant;
using Object = std::shared_ptr<AutomationObject>;

// The cast to unsigned char matters for names outside ASCII: their bytes can be negative as char,
// which tolower must not be given.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A missing or unreadable file counts as 0 bytes, so the polling loops can treat "not there yet"
// and "still empty" alike.
std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    const auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

bool fileExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// The order is the order of attempts in saveAs, which stops at the first format that yields a
// file. An unknown output type is treated as PDF.
std::vector<std::string> formatsFor(const std::string& outputType) {
    if (outputType == "pdf") return {"PDF"};
    if (outputType == "txt") return {"UTF8", "UNICODE", "TXT", "TEXT"};
    if (outputType == "image" || outputType == "pages") return {"PNG", "BMP", "JPG"};
    return {"PDF"};
}

// The files in the output's folder whose names begin with the output's name without its extension and
// end with its extension, in name order.
std::vector<fs::path> matchingOutputs(const fs::path& output) {
    // The output needs a parent folder in its path, since a bare file name would list nothing;
    // executeHwpTask makes the path absolute for this. A folder that cannot be opened gives an
    // empty list.
    std::vector<fs::path> out;
    const std::string stem = output.stem().string();
    const std::string ext = output.extension().string();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(output.parent_path(), ec)) {
        const std::string name = entry.path().filename().string();
        // For "out.png" this takes "out.png" and "out001.png" but not "out001.bmp". The length
        // test keeps the beginning and the end from overlapping: with the output "x.png.png", the
        // name "x.png" fits both ends but has only 5 of the 9 characters needed.
        if (name.size() >= stem.size() + ext.size() && name.starts_with(stem) && name.ends_with(ext))
            out.push_back(entry.path());
    }
    // Sorting is by character, so "out.png" comes before "out001.png", and numbered pages come in
    // page order when their numbers have equal width. stitchImages and the first-page fallback
    // rely on this order.
    std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return out;
}

// Accepts either the exact output or a numbered set. For a set the last name is tested, so a set
// whose last picture is still empty does not count yet.
bool outputFound(const fs::path& output) {
    if (sizeOf(output) > 0) return true;
    const auto files = matchingOutputs(output);
    return !files.empty() && sizeOf(files.back()) > 0;
}

// Prints to a PDF file; true when a trusted PDF (at least 1000 bytes) is at the output.
bool printPdf(AutomationObject& action, AutomationObject& sets, const fs::path& output) {
    // comGetProp answers null for a null object, so the chain can be followed without checks in
    // between and tested once at its end.
    const Object print = comGetProp(&sets, "HPrint");
    const Object hset = comGetProp(print.get(), "HSet");
    if (!print || !hset) return false;
    (void)action.call("GetDefault", {"Print", hset});
    (void)print->put("PrintMethod", std::int32_t{0});
    (void)print->put("PrintRange", std::int32_t{0});
    (void)print->put("Collate", std::int32_t{1});
    (void)print->put("NumCopy", std::int32_t{1});
    (void)print->put("PrintToFile", std::int32_t{1});
    (void)print->put("filename", output.string());
    (void)print->put("UserOrder", std::int32_t{0});
    (void)print->put("Device", std::int32_t{3});
    logLine("[HWP-Worker] Trying Native PDF Print Device (Device=3)");
    bool accepted = false;
    const auto first = action.call("Execute", {"Print", hset});
    if (isVariantTrue(first)) {
        logLine("[HWP-Worker] Native PDF Print succeeded");
        accepted = true;
    } else {
        logLine("[HWP-Worker] Native PDF Print failed: err={}, res={}", first ? "<nil>" : first.error().message,
                first ? first->describe() : "<nil>");
        (void)print->put("Device", std::int32_t{0});
        (void)print->put("PrintDevice", "Microsoft Print to PDF");
        logLine("[HWP-Worker] Trying Microsoft Print to PDF (Device=0)");
        // Only the device and the printer name change for this second try; the range, the copy
        // count and the target file set above still apply.
        if (isVariantTrue(action.call("Execute", {"Print", hset}))) {
            logLine("[HWP-Worker] Virtual printer Microsoft Print to PDF succeeded");
            accepted = true;
        }
    }
    if (!accepted) return false;
    // An accepted print does not mean that the file has been written. This waits up to 80 × 200 ms
    // = 16 s and stops early once the file has grown past 1000 bytes.
    for (int i = 0; i < 80 && sizeOf(output) <= 1000; ++i) std::this_thread::sleep_for(200ms);
    if (fileExists(output) && sizeOf(output) >= 1000) return true;
    logLine("[HWP-Worker] Virtual printer output missing or too small");
    // Not trusted: gone before the save-as route writes its own.
    std::error_code ec;
    // outputFound is content with any non-empty file, so a 300-byte remnant could make saveAs
    // report success without a file of its own.
    fs::remove(output, ec);
    return false;
}

// Tries the save formats in order; true once one of them produced the output.
bool saveAs(AutomationObject& action, AutomationObject& sets, const fs::path& output, const std::string& outputType) {
    const Object fileSet = comGetProp(&sets, "HFileOpenSave");
    const Object hset = comGetProp(fileSet.get(), "HSet");
    if (!fileSet || !hset) return false;
    // The parameters are reset to their defaults and filled again for each format, so nothing
    // carries over from a refused attempt.
    for (const auto& format : formatsFor(outputType)) {
        (void)action.call("GetDefault", {"FileSaveAs_S", hset});
        (void)fileSet->put("filename", output.string());
        (void)fileSet->put("Format", format);
        if (!isVariantTrue(action.call("Execute", {"FileSaveAs_S", hset}))) continue;
        bool found = false;
        // Each accepted format gets up to 30 × 100 ms = 3 s to show a file before the next one is
        // tried; with the four text formats that can add up to 12 s.
        for (int i = 0; i < 30 && !(found = outputFound(output)); ++i) std::this_thread::sleep_for(100ms);
        if (!found) continue;
        const auto files = matchingOutputs(output);
        logLine("[HWP-Worker] Found {} page image(s) (mode={})", files.size(), outputType);
        std::error_code ec;
        // This type promises one picture at the output path. A single page under a numbered name
        // is moved there, several are joined, and a single file already at that path needs
        // nothing.
        if (outputType == "image") {
            if (files.size() == 1 && files[0] != output) {
                fs::rename(files[0], output, ec);
            } else if (files.size() > 1) {
                // When joining fails the job still succeeds, with the first page alone as its
                // picture.
                if (auto stitched = stitchImages(files, output); !stitched) {
                    logLine("[HWP-Worker] Stitch error: {}, using first page", stitched.error().message);
                    fs::rename(files[0], output, ec);
                }
            }
        } else if (outputType == "pages") {
            // A marker only: the page pictures stay where they were written.
            if (std::FILE* f = std::fopen(output.c_str(), "wb")) {
                std::fputs("ok", f);
                std::fclose(f);
            }
        }
        return true;
    }
    return false;
}

}  // namespace

// Three significant digits below one second and four from there on: 12.3456 ms becomes "12.3ms"
// and 83456 ms becomes "83.46s".
std::string durationText(std::chrono::steady_clock::duration d) {
    const double ms = std::chrono::duration<double, std::milli>(d).count();
    char text[32];
    if (ms < 1000) std::snprintf(text, sizeof text, "%.3gms", ms);
    else std::snprintf(text, sizeof text, "%.4gs", ms / 1000);
    return text;
}

std::string executeHwpTask(App& app, const std::string& inputPath, const std::string& outputPathIn,
                           const std::string& outputType) {
    const auto start = std::chrono::steady_clock::now();
    // Returns without finish because there is neither a work folder nor an automation object to
    // clean up yet.
    if (auto ready = ensureHwpObject(app); !ready) return ready.error().message;
    std::optional<documents::WorkDir> work;
    // Every way out: the folder goes; a failure quits the automation object, a job that went well leaves
    // it to the next one.
    auto finish = [&](std::string error) {
        work.reset();
        if (!error.empty()) QuitHwp(app);
        return error;
    };
    // Valid only until finish is called with an error, since QuitHwp then resets app.hwpObject.
    AutomationObject& hwp = *app.hwpObject;

    auto made = documents::WorkDir::make("hwpwork_");
    if (!made) return finish("임시 폴더 생성 실패");
    work.emplace(std::move(*made));
    // Decides both the copy's extension and the format named to the word processor, so the two
    // agree. ".HWPX" gives "HWPX"; any other extension, or none, is handled as "HWP".
    const std::string format = lower(fs::path(inputPath).extension().string()) == ".hwpx" ? "HWPX" : "HWP";
    auto bytes = fileio::readFile(inputPath);
    if (!bytes) return finish("원본 파일 읽기 실패 (" + inputPath + ")");
    const fs::path copy = work->path() / (format == "HWPX" ? "work.hwpx" : "work.hwp");
    if (std::FILE* f = std::fopen(copy.c_str(), "wb")) {
        const bool written = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
        // fclose comes first in the condition so that the file is closed even after a short write.
        // Its result counts too, because buffered bytes may fail only when they are flushed.
        if (std::fclose(f) != 0 || !written) return finish("원본 파일 읽기 실패 (" + inputPath + ")");
    } else {
        return finish("원본 파일 읽기 실패 (" + inputPath + ")");
    }
    std::error_code ec;
    const fs::path output = fs::absolute(outputPathIn, ec);

    logLine("[HWP-Worker] Opening: {}", copy.string());
    bool opened = isVariantTrue(hwp.call("Open", {copy.string(), format, "forceopen:true"}));
    // Second way in: the same copy and format, but through the FileOpen action instead of the
    // direct Open call.
    if (!opened) {
        const Object action = comGetProp(&hwp, "HAction");
        const Object sets = comGetProp(&hwp, "HParameterSet");
        const Object fileSet = comGetProp(sets.get(), "HFileOpenSave");
        const Object hset = comGetProp(fileSet.get(), "HSet");
        if (action && fileSet && hset) {
            (void)action->call("GetDefault", {"FileOpen", hset});
            (void)fileSet->put("filename", copy.string());
            (void)fileSet->put("format", format);
            opened = isVariantTrue(action->call("Execute", {"FileOpen", hset}));
        }
    }
    if (!opened) return finish(kHwpOpenFailed);
    logLine("[HWP-Worker] Opened in {}", durationText(std::chrono::steady_clock::now() - start));
    (void)hwp.call("MovePos", {std::int32_t{2}, std::int32_t{0}, std::int32_t{0}});

    // Gutters come from the teacher's binding settings and shift the printed page: reset them.
    for (int i = 0; i < 50; ++i) {
        const Object action = comGetProp(&hwp, "HAction");
        const Object sets = comGetProp(&hwp, "HParameterSet");
        const Object secDef = comGetProp(sets.get(), "HSecDef");
        if (!action || !sets || !secDef) break;
        const Object hset = comGetProp(secDef.get(), "HSet");
        (void)action->call("GetDefault", {"PageSetup", hset});
        if (const Object pageDef = comGetProp(secDef.get(), "PageDef")) {
            if (auto gutter = pageDef->get("GutterType")) logLine("[HWP-Worker] Section {} GutterType={}", i, gutter->describe());
            (void)pageDef->put("GutterType", std::int32_t{0});
        }
        (void)action->call("Execute", {"PageSetup", hset});
        if (!isVariantTrue(hwp.call("MovePos", {std::int32_t{15}, std::int32_t{0}, std::int32_t{0}}))) {
            logLine("[HWP-Worker] No more sections after {}", i);
            break;
        }
    }

    (void)hwp.call("MovePos", {std::int32_t{2}, std::int32_t{0}, std::int32_t{0}});
    if (auto count = hwp.get("PageCount")) logLine("[HWP-Worker] PageCount={}", count->describe());
    else logLine("[HWP-Worker] PageCount property not available: {}", count.error().message);

    bool done = false;
    const Object action = comGetProp(&hwp, "HAction");
    const Object sets = comGetProp(&hwp, "HParameterSet");
    if (action && sets) {
        // A failed print leaves done false, so the save-as route below gets its turn with the PDF
        // format.
        if (outputType == "pdf") done = printPdf(*action, *sets, output);
        if (outputType == "txt" && !done) {
            // A true answer is enough here; unlike in saveAs, the file is not looked for.
            const auto direct = hwp.call("SaveAs", {output.string(), "TXT", ""});
            if (isVariantTrue(direct)) {
                logLine("[HWP-Worker] Direct SaveAs(TXT) succeeded");
                done = true;
            } else {
                logLine("[HWP-Worker] Direct SaveAs(TXT) failed: {}", direct ? direct->describe() : direct.error().message);
            }
        }
        if (!done) done = saveAs(*action, *sets, output, outputType);
    }

    (void)hwp.call("Clear", {std::int32_t{1}});
    logLine("[HWP-Worker] Total convert time: {} (success={})", durationText(std::chrono::steady_clock::now() - start), done);
    return finish(done ? std::string() : outputType + " 저장 실패");
}

// All pictures are decoded before anything is written, so the output may be one of the inputs. One
// unreadable picture fails the whole join.
Status stitchImages(const std::vector<fs::path>& images, const fs::path& output) {
    std::vector<pages::Image> decoded;
    int width = 0;
    long height = 0;
    for (const auto& file : images) {
        auto image = pages::readImage(file);
        if (!image) return std::unexpected(image.error());
        width = std::max(width, image->width);
        height += image->height;
        decoded.push_back(std::move(*image));
    }
    // The height is summed in a long and limited before it is narrowed to int and used to size the
    // canvas. An empty list ends here too.
    if (decoded.empty() || width <= 0 || height <= 0 || height > 1'000'000) return fail("이어 붙일 그림이 없습니다");
    pages::Image canvas;
    canvas.width = width;
    canvas.height = static_cast<int>(height);
    // Starts fully transparent, which is what remains to the right of narrower pages. Pages of
    // 800×1000 and 600×500 give an 800×1500 canvas; the second begins at row 1000 and leaves 200
    // columns clear.
    canvas.rgba.assign(static_cast<std::size_t>(width) * canvas.height * 4, 0);
    std::size_t top = 0;
    for (const auto& page : decoded) {
        for (int y = 0; y < page.height; ++y)
            std::copy_n(page.rgba.data() + static_cast<std::size_t>(y) * page.width * 4, static_cast<std::size_t>(page.width) * 4,
                        canvas.rgba.data() + (top + y) * width * 4);
        top += page.height;
    }
    return pages::writePng(canvas, output);
}

}  // namespace mv
