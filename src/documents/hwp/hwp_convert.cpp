/*
 * Turns a Base64 document into a PDF, a picture, text or page pictures by way of files in a
 * temporary folder. Each conversion first calls stage, which decodes the input and writes it under
 * a shortened name; PDF, picture and text then run as a path job on the worker and their output
 * file is read back, while pages come from extractHwpPages. LoadLocalHwpInfo reads a file from
 * disk and feeds it through the text and the page conversion. Failures travel as text in the
 * result's error field, with success left false.
 */
#include "documents/hwp/hwp_convert.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include <re2/re2.h>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "documents/hwp/hwp_pages.hpp"
#include "documents/file_names.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/path_rules.hpp"
#include "documents/text/text_decode.hpp"
#include "documents/work_dirs.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using documents::baseName;
using documents::extensionOf;
using documents::writeFile;

// The wait for the PDF, picture and text jobs; the page conversion does not pass it on.
constexpr auto kConvertLimit = 60s;

// The key is left out when there is no error, so a reader of the JSON has to test for its
// presence.
void putError(nlohmann::json& j, const std::string& error) {
    if (!error.empty()) j["error"] = error;
}

// Bytes of the working copy's name: well below what a file system allows in one name (255 bytes), which
// a long Korean name passes at 85 characters.
constexpr std::size_t kMaxWorkingNameBytes = 120;

// The input's name in its working folder: the base name, or for a long one its start cut on a character
// boundary with the extension kept (the job opens a copy of its own; only the extension matters there).
std::string workingName(const std::string& fileName) {
    const std::string base = baseName(fileName);
    if (base.size() <= kMaxWorkingNameBytes) return base;
    const std::string extension = documents::safeExtension(base);
    // The extension is at most 8 bytes, so cut is at least 112. The loop below steps back over
    // UTF-8 continuation bytes (10xxxxxx) to the start of a character. A long name of three-byte
    // Korean syllables ending in ".hwp" starts at 116, the last byte of a syllable, and moves to
    // 114: 38 whole syllables, 118 bytes with the extension.
    std::size_t cut = kMaxWorkingNameBytes - extension.size();
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    return base.substr(0, cut) + extension;
}

// The common start: the decoded input written under its (shortened) base name in a fresh folder.
struct Staged {
    // Travels with the input path so the folder's owner stays with the caller while the conversion
    // uses the files in it.
    documents::WorkDir dir;
    fs::path input;
};
// Decoding comes first, so bad Base64 fails before a folder is made. The outside name reaches the
// disk only through workingName, which strips its folders.
Result<Staged> stage(const std::string& fileName, const std::string& base64Data, const char* prefix) {
    const auto bytes = base64::decode(base64Data);
    if (!bytes) return fail("데이터 디코딩 실패");
    auto dir = documents::WorkDir::make(prefix);
    if (!dir) return fail("임시 폴더 생성 실패: " + dir.error().message);
    const fs::path input = dir->path() / workingName(fileName);
    if (auto written = writeFile(input, *bytes); !written) return fail("임시 파일 저장 실패: " + written.error().message);
    // The input path was built before the folder object is moved from, and is a value of its own.
    return Staged{std::move(*dir), input};
}

// A path job on the worker with the conversions' wait; its error text, `timeoutText` when no answer came.
std::string convertOnWorker(App& app, const std::string& name, const fs::path& input, const fs::path& output,
                            const std::string& outputType, const std::string& timeoutText) {
    // An empty string means success; the callers put the text straight into result.error and go on
    // only if that is empty.
    const auto answer = runHwpPathJob(app, name, input.string(), output.string(), outputType, kConvertLimit);
    return answer.kind == PathJobAnswer::Kind::TimedOut ? timeoutText : answer.error;
}

}  // namespace

void to_json(nlohmann::json& j, const HwpConvertResult& r) {
    j = {{"success", r.success}, {"file_name", r.file_name}, {"data", r.data}, {"size", r.size}};
    putError(j, r.error);
}

void to_json(nlohmann::json& j, const HwpTextResult& r) {
    j = {{"success", r.success}, {"text", r.text}};
    putError(j, r.error);
}

void to_json(nlohmann::json& j, const HwpPagesResult& r) {
    j = {{"success", r.success}, {"pages", r.pages}, {"page_count", r.page_count}};
    putError(j, r.error);
}

void to_json(nlohmann::json& j, const LocalHwpInfo& r) {
    j = {{"success", r.success}, {"pages", r.pages}};
    // Written in either case, as null when there are no placeholders, unlike text and error, whose
    // keys are dropped when empty.
    j["extracted"] = r.extracted ? nlohmann::json(*r.extracted) : nlohmann::json(nullptr);
    if (!r.text.empty()) j["text"] = r.text;
    putError(j, r.error);
}

HwpConvertResult ConvertHwp(App& app, const std::string& fileName, const std::string& base64Data,
                            const std::string& outputType) {
    HwpConvertResult result;
    auto staged = stage(fileName, base64Data, "hwp_");
    if (!staged) {
        result.error = staged.error().message;
        return result;
    }
    // Any type other than "image" gets PDF names here, while the worker receives the caller's
    // string unchanged.
    const bool image = outputType == "image";
    const fs::path output = staged->dir.path() / (image ? "out.png" : "out.pdf");
    result.error = convertOnWorker(app, "HWP 변환", staged->input, output, outputType, "변환 시간 초과");
    if (!result.error.empty()) return result;
    auto bytes = fileio::readFile(output);
    if (!bytes) {
        logLine("[HWP-Worker] Failed to read output file {}: {}", output.string(), bytes.error().message);
        result.error = "변환된 파일 읽기 실패: " + bytes.error().message;
        return result;
    }
    logLine("[HWP-Worker] Output file size: {} bytes", bytes->size());
    result.success = true;
    // The suffix is added to the full name and does not replace the old extension: "a.hwp" becomes
    // "a.hwp.pdf".
    result.file_name = fileName + (image ? ".png" : ".pdf");
    result.data = base64::encode(*bytes);
    // Counts the bytes of the file, not the longer Base64 text: 300 bytes travel as 400
    // characters.
    result.size = static_cast<std::int64_t>(bytes->size());
    return result;
}

HwpTextResult ConvertHwpToText(App& app, const std::string& fileName, const std::string& base64Data) {
    HwpTextResult result;
    auto staged = stage(fileName, base64Data, "hwptext_");
    if (!staged) {
        result.error = staged.error().message;
        return result;
    }
    const fs::path output = staged->dir.path() / "out.txt";
    result.error = convertOnWorker(app, "HWP 텍스트 추출", staged->input, output, "txt", "텍스트 추출 시간 초과");
    if (!result.error.empty()) return result;
    auto bytes = fileio::readFile(output);
    if (!bytes) {
        result.error = "텍스트 읽기 실패";
        return result;
    }
    result.success = true;
    result.text = documents::decodeTextOutput(*bytes);
    return result;
}

HwpPagesResult ConvertHwpToPages(App& app, const std::string& fileName, const std::string& base64Data) {
    HwpPagesResult result;
    auto staged = stage(fileName, base64Data, "hwppages_");
    if (!staged) {
        result.error = staged.error().message;
        return result;
    }
    const fs::path folder = staged->dir.path() / "pages";
    std::error_code ec;
    fs::create_directory(folder, ec);
    // The type comes from the caller's name, lower-cased and with its dot: "a.HWPX" passes
    // ".hwpx".
    result.pages = extractHwpPages(app, staged->input, folder, extensionOf(fileName));
    // An empty list is the one sign of failure here; the reason is not known at this point.
    if (result.pages.empty()) {
        result.error = "페이지 이미지를 생성하지 못했습니다";
        return result;
    }
    result.success = true;
    result.page_count = static_cast<int>(result.pages.size());
    return result;
}

// For "{{ a }} {{b}} {{ a }}" the result is "{{ a }}" and "{{b}}". "{{a}}" and "{{ a }}" count as
// two placeholders because the spaces are part of the match, and "{{}}" is none since the pattern
// needs a character inside.
std::vector<std::string> extractPlaceholders(const std::string& text) {
    // The whole match, braces and inner spaces included, is what a form filler searches for.
    static const RE2 pattern(R"((\{\{\s*[^}]+\s*\}\}))");
    std::vector<std::string> found;
    re2::StringPiece input(text);
    std::string match;
    // Each match is at least five characters long and is cut from the front of input, so the loop
    // ends.
    while (RE2::FindAndConsume(&input, pattern, &match)) {
        if (std::find(found.begin(), found.end(), match) == found.end()) found.push_back(match);
    }
    return found;
}

LocalHwpInfo LoadLocalHwpInfo(App& app, const std::string& path) {
    LocalHwpInfo info;
    // Comes before the file is looked at, so a refused path gets the same answer whether or not it
    // exists.
    if (!documents::mayUseDocumentPath(app, path)) {
        info.error = documents::kPathRefused;
        return info;
    }
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) {
        info.error = "파일을 찾을 수 없습니다";
        return info;
    }
    auto bytes = fileio::readFile(path);
    if (!bytes) {
        info.error = "파일을 읽을 수 없습니다";
        return info;
    }
    // The file is read once, and both conversions decode this copy into folders of their own, so
    // neither works on the original.
    const std::string data = base64::encode(*bytes);
    const std::string name = fs::path(path).filename().string();
    const auto text = ConvertHwpToText(app, name, data);
    // Text is optional: when it fails, the preview can still succeed, with extracted null and text
    // empty.
    if (text.success) {
        auto found = extractPlaceholders(text.text);
        if (!found.empty()) info.extracted = std::move(found);
    }
    const auto pages = ConvertHwpToPages(app, name, data);
    // Without pages the whole call fails, though extracted may already be filled from the text
    // step.
    if (!pages.success) {
        info.error = "미리보기 생성 실패: " + pages.error;
        return info;
    }
    info.success = true;
    info.pages = pages.pages;
    if (text.success) info.text = text.text;
    return info;
}

}  // namespace mv
