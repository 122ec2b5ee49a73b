/*
 * Turns documents of many formats into plain text, and fills or previews HWP and HWPX forms.
 * ConvertToMarkdown picks a route by file extension; where kordoc is tried first, another
 * converter takes over when it does not succeed. The form functions check the path before anything
 * else, then have a staged or temporary copy filled. The functions in the kordoc namespace make
 * the script calls and take their Tool as a Result, so a missing tool ends as an ordinary error
 * answer.
 */
#include "documents/text/doc_text.hpp"

#include <filesystem>
#include <map>

#include <pugixml.hpp>

#include "documents/file_names.hpp"
#include "documents/hwp/hwp_fill.hpp"
#include "documents/office/office_convert.hpp"
#include "documents/path_rules.hpp"
#include "documents/render_module.hpp"
#include "documents/text/text_decode.hpp"
#include "documents/work_dirs.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/zip_archive.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;

// These two helpers keep text and error apart: a failure has empty text and a success an empty
// error, which is what lets to_json leave the error member out.
ConvertToMarkdownResult failed(std::string error) { return {false, {}, std::move(error)}; }
ConvertToMarkdownResult succeeded(std::string text) { return {true, std::move(text), {}}; }

// dump() throws on invalid UTF-8, so callers pass a script's standard error through sanitizeUtf8
// before it gets here.
std::string errorObject(const std::string& error) {
    return nlohmann::json{{"success", false}, {"error", error}}.dump();
}

// Whether a kordoc answer reports success.
bool claimsSuccess(const std::string& answer) {
    // With exceptions switched off, broken JSON becomes a discarded value, which is not an object
    // and so counts as no success. The member must be the boolean true; the string "true" does not
    // match.
    const auto parsed = nlohmann::json::parse(answer, nullptr, false);
    return parsed.is_object() && parsed.contains("success") && parsed["success"] == true;
}

// ODT, HWPX and the like are small; these caps keep a crafted archive from filling memory.
constexpr ZipLimits kDocumentZipLimits{10'000, 64ull << 20, 256ull << 20};

// The text of an ODT body: every text node in order, a line break after each paragraph and heading.
void collectOdtText(const pugi::xml_node& node, std::string& out) {
    for (const auto& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            out += child.value();
            continue;
        }
        // Comments and processing instructions add nothing to the text.
        if (child.type() != pugi::node_element) continue;
        // The children come first so that the line break lands after the whole paragraph: a text:p
        // holding "A" and a span with "B" gives "AB" and then one break.
        collectOdtText(child, out);
        const std::string_view name = child.name();
        if (name == "text:p" || name == "text:h") out.push_back('\n');
    }
}

// Runs of three or more line breaks become two; white space at both ends goes.
std::string tidyLines(const std::string& text) {
    std::string out;
    int breaks = 0;
    for (char c : text) {
        if (c == '\n') {
            // Counts breaks in a row: "A\n\n\n\nB" becomes "A\n\nB". Any other character, even a
            // space, starts the count again.
            if (++breaks <= 2) out.push_back(c);
            continue;
        }
        breaks = 0;
        out.push_back(c);
    }
    const auto first = out.find_first_not_of(" \t\r\n");
    // Text of nothing but white space becomes empty, which ConvertOdtToText reports as no text
    // found.
    if (first == std::string::npos) return {};
    const auto last = out.find_last_not_of(" \t\r\n");
    return out.substr(first, last - first + 1);
}

// The Office route of the text extraction: PDF first, then its text through kordoc, then poppler.
ConvertToMarkdownResult officeText(const OfficeConvertResult& pdf, const std::string& name) {
    if (!pdf.success) return failed(pdf.error);
    // The PDF arrives as base64, the form both readers expect. The added suffix turns "a.docx"
    // into "a.docx.pdf", so the temporary file gets the PDF extension.
    auto viaKordoc = ConvertWithKordoc(name + ".pdf", pdf.data);
    if (viaKordoc.success) return viaKordoc;
    return ConvertPdfToText(pdf.data);
}

}  // namespace

void to_json(nlohmann::json& j, const ConvertToMarkdownResult& r) {
    j = {{"success", r.success}, {"text", r.text}};
    if (!r.error.empty()) j["error"] = r.error;
}

ConvertToMarkdownResult ConvertToMarkdown(App& app, const std::string& fileName, const std::string& base64Data) {
    const std::string ext = documents::extensionOf(fileName);
    if (ext == ".odt") {
        // ODT and plain text are decoded here; the other routes hand the base64 on to their
        // converter.
        const auto bytes = base64::decode(base64Data);
        if (!bytes) return failed("디코딩 실패");
        return ConvertOdtToText(*bytes);
    }
    if (ext == ".docx") {
        // kordoc reads a Word document itself, in a fraction of the PDF route's time and with its words
        // and table cells whole; the PDF route stays for what it cannot read.
        auto viaKordoc = ConvertWithKordoc(fileName, base64Data);
        // Success returns at once. A failure leaves this block and reaches the PDF route below,
        // since the next test names .docx as well.
        if (viaKordoc.success) return viaKordoc;
        logLine("[Kordoc] {} fell back to the PDF route: {}", documents::baseName(fileName), viaKordoc.error);
    }
    // kordoc reads neither the older binary formats nor PowerPoint files: those go straight to the PDF.
    if (ext == ".doc" || ext == ".docx") return officeText(ConvertWordToPdf(fileName, base64Data), fileName);
    if (ext == ".ppt" || ext == ".pptx") return officeText(ConvertPptToPdf(fileName, base64Data), fileName);
    if (ext == ".hwp" || ext == ".hwpx") {
        auto viaKordoc = ConvertWithKordoc(fileName, base64Data);
        if (viaKordoc.success) return viaKordoc;
        logLine("[Kordoc] {} fell back to the HWP worker: {}", documents::baseName(fileName), viaKordoc.error);
        // From here on the caller sees the worker's result, including its error; what kordoc said
        // is found only in the log.
        const auto viaWorker = ConvertHwpToText(app, fileName, base64Data);
        return {viaWorker.success, viaWorker.text, viaWorker.error};
    }
    if (ext == ".pdf") {
        auto viaKordoc = ConvertWithKordoc(fileName, base64Data);
        if (viaKordoc.success) return viaKordoc;
        // If both readers fail, the error returned is the one from this second reader.
        return ConvertPdfToText(base64Data);
    }
    if (ext == ".txt" || ext == ".md" || ext == ".csv") {
        const auto bytes = base64::decode(base64Data);
        if (!bytes) return failed("디코딩 실패");
        // Byte-order mark, then UTF-8, then EUC-KR: Korean text files come in all three.
        return succeeded(documents::decodeTextOutput(*bytes));
    }
    return failed("지원하지 않는 파일 형식입니다: " + ext);
}

ConvertToMarkdownResult ConvertOdtToText(const std::string& bytes) {
    auto archive = ZipArchive::open(bytes, kDocumentZipLimits);
    if (!archive) return failed("ODT 파일 열기 실패");
    if (!archive->contains("content.xml")) return failed("content.xml을 찾을 수 없습니다");
    auto xml = archive->read("content.xml");
    if (!xml) return failed("content.xml 읽기 실패");
    // By default pugixml drops text nodes made of white space alone. parse_ws_pcdata keeps them,
    // so the space between two spans survives and "A B" does not become "AB".
    pugi::xml_document doc;
    // No DTD, no entities beyond XML's own: the reader never fetches or expands anything.
    const auto parsed = doc.load_buffer(xml->data(), xml->size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) return failed("내용 읽기 실패");
    std::string text;
    collectOdtText(doc, text);
    // Tidying must come before the empty test: a body of empty paragraphs yields line breaks,
    // which count as text until they are trimmed away.
    text = tidyLines(text);
    if (text.empty()) return failed("추출된 텍스트가 없습니다");
    return succeeded(std::move(text));
}

ConvertToMarkdownResult ConvertWithKordoc(const std::string& fileName, const std::string& base64Data) {
    return kordoc::convertWith(kordoc::find(), fileName, base64Data);
}

ConvertToMarkdownResult ConvertPdfToText(const std::string& base64Data) {
    const auto bytes = base64::decode(base64Data);
    if (!bytes) return failed("PDF 데이터 디코딩 실패");
    auto text = pages::pdfText(*bytes);
    if (!text) {
        // The message "text" works as a code here: the extraction itself failed. Any other message
        // is reported as the PDF reader not starting.
        if (text.error().message == "text") return failed("PDF 텍스트를 추출하는 중 오류가 발생했습니다.");
        return failed("PDF 리더를 초기화할 수 없습니다.");
    }
    // Invalid bytes are replaced because this text may go through to_json, and dumping invalid
    // UTF-8 throws.
    return succeeded(documents::sanitizeUtf8(*text));
}

std::string ExtractHwpFields(App& app, const std::string& formPath) {
    // The check comes before the script is started, so a refused path never reaches it.
    if (!documents::mayUseDocumentPath(app, formPath)) return errorObject(documents::kPathRefused);
    return kordoc::extractFieldsWith(kordoc::find(), formPath);
}

std::string FillHwpxWithKordoc(App& app, const std::string& formPath, const std::string& outputPath,
                               const std::string& valuesJson) {
    if (!documents::mayUseDocumentPath(app, formPath)) return errorObject(documents::kPathRefused);
    // Stays empty when the callback below is not run. The code after the write uses this to tell a
    // refusal from a failed fill.
    std::string answer;
    const auto written = documents::writeDocumentVia(app, outputPath, ".hwpx", "저장 실패", [&](const fs::path& staged) -> Status {
        // The script writes to the staged path, not to outputPath. Returning an error tells
        // writeDocumentVia that the fill did not succeed.
        answer = kordoc::fillWith(kordoc::find(), formPath, staged.string(), valuesJson);
        if (claimsSuccess(answer)) return {};
        // This text reaches the caller only when the script printed nothing; otherwise its own
        // answer is returned.
        return fail("채우기 실패");
    });
    if (written) return answer;
    // A fill that failed is told in kordoc's own answer; a refusal or a failed save in ours.
    if (!answer.empty() && !claimsSuccess(answer)) return answer;
    // Also reached when the fill claimed success but the save failed. The claim is then dropped,
    // so the caller does not hear of a success without a saved document.
    return errorObject(written.error().message);
}

LocalHwpInfo PreviewHwpx(App& app, const std::string& formPath, const std::string& valuesJson) {
    LocalHwpInfo info;
    if (!documents::mayUseDocumentPath(app, formPath)) {
        info.error = documents::kPathRefused;
        return info;
    }
    auto dir = documents::WorkDir::make("preview_");
    const fs::path copy = dir ? dir->path() / "preview.hwpx" : fs::path();
    // Creating an empty file first shows that the folder can be written to before a script is
    // started.
    if (!dir || !documents::writeFile(copy, "")) {
        info.error = "미리보기 파일 생성 실패";
        return info;
    }
    const std::string answer = kordoc::fillWith(kordoc::find(), formPath, copy.string(), valuesJson);
    const auto parsed = readJsonOrDiscarded(answer);
    // Only an explicit boolean false stops here. With any other answer the copy is loaded, and the
    // caller gets what LoadLocalHwpInfo reports.
    if (parsed.is_object() && parsed.contains("success") && parsed["success"].is_boolean() &&
        !parsed["success"].get<bool>()) {
        const auto error = parsed.contains("error") && parsed["error"].is_string() ? parsed["error"].get<std::string>() : "";
        info.error = "채우기 오류: " + error;
        return info;
    }
    return LoadLocalHwpInfo(app, copy.string());
}

// Takes the same steps as PreviewHwpx, but the fill goes through FillHwpTemplateMulti, which wants
// a map of strings and not JSON text. The values are therefore parsed here.
LocalHwpInfo PreviewHwp(App& app, const std::string& formPath, const std::string& valuesJson) {
    LocalHwpInfo info;
    if (!documents::mayUseDocumentPath(app, formPath)) {
        info.error = documents::kPathRefused;
        return info;
    }
    auto dir = documents::WorkDir::make("preview_");
    const fs::path copy = dir ? dir->path() / "preview.hwp" : fs::path();
    if (!dir || !documents::writeFile(copy, "")) {
        info.error = "미리보기 파일 생성 실패";
        return info;
    }
    std::map<std::string, std::string> values;
    const auto parsed = readJsonOrDiscarded(valuesJson);
    if (!parsed.is_object()) {
        info.error = "변수 파싱 실패";
        return info;
    }
    for (const auto& [key, value] : parsed.items()) {
        // One value that is not a string refuses the whole preview: {"n": "3"} passes and {"n": 3}
        // does not. An empty object passes and fills with no values.
        if (!value.is_string()) {
            info.error = "변수 파싱 실패";
            return info;
        }
        values[key] = value.get<std::string>();
    }
    const auto filled = FillHwpTemplateMulti(app, formPath, values, copy.string());
    if (!filled.success) {
        info.error = "채우기 오류: " + filled.error;
        return info;
    }
    return LoadLocalHwpInfo(app, copy.string());
}

namespace kordoc {

// The tool is tested only after the data is decoded and written, so bad input is reported as such
// even where kordoc is missing.
ConvertToMarkdownResult convertWith(const Result<Tool>& tool, const std::string& fileName, const std::string& base64Data) {
    const auto bytes = base64::decode(base64Data);
    if (!bytes) return failed("디코딩 실패");
    auto dir = documents::WorkDir::make("kordoc_");
    if (!dir) return failed("임시 파일 생성 실패");
    // Only the extension of the outside name reaches the disk (kordoc tells formats by their bytes).
    const fs::path input = dir->path() / ("document" + documents::safeExtension(fileName));
    if (!documents::writeFile(input, *bytes)) return failed("임시 파일 쓰기 실패");
    if (!tool) return failed("Kordoc 오류: " + tool.error().message + ", ");
    // An absolute path holds whatever working directory the script runs in.
    auto ran = run(*tool, "kordoc_parser.mjs", {fs::absolute(input).string()});
    if (!ran) return failed("Kordoc 오류: " + ran.error().message + ", ");
    if (!ran->ok) return failed("Kordoc 오류: " + ran->failure + ", " + documents::sanitizeUtf8(ran->err));
    // A run that ended well but printed nothing counts as a failure, so ConvertToMarkdown goes on
    // to its fallback.
    if (ran->out.empty()) return failed("추출된 내부 텍스트가 없습니다");
    return succeeded(documents::sanitizeUtf8(ran->out));
}

std::string extractFieldsWith(const Result<Tool>& tool, const std::string& formPath) {
    // A missing tool is turned into a failed run, so one test below covers both it and a node that
    // did not start.
    auto ran = tool ? run(*tool, "kordoc_filler.mjs", {"extract", fs::absolute(formPath).string()})
                    : Result<Run>(std::unexpected(tool.error()));
    if (!ran) return errorObject("명령어 실행 중 오류 발생: " + ran.error().message + "\n");
    if (!ran->ok)
        return errorObject("명령어 실행 중 오류 발생: " + ran->failure + "\n" + documents::sanitizeUtf8(ran->err));
    return fromFirstBrace(documents::sanitizeUtf8(ran->out));
}

std::string fillWith(const Result<Tool>& tool, const std::string& formPath, const std::string& outputPath,
                     const std::string& valuesJson) {
    auto dir = documents::WorkDir::make("kordoc_");
    const fs::path values = dir ? dir->path() / "values.json" : fs::path();
    // The values reach the script as a file and are written unparsed; judging them is left to the
    // script.
    if (!dir || !documents::writeFile(values, valuesJson)) return R"({"success":false, "error":"Temp JSON 생성 실패"})";
    // The script and the later content check use this same path.
    const fs::path output = fs::absolute(outputPath);
    auto ran = tool ? run(*tool, "kordoc_filler.mjs", {"fill", fs::absolute(formPath).string(), output.string(), fs::absolute(values).string()})
                    : Result<Run>(std::unexpected(tool.error()));
    if (!ran) return errorObject("템플릿 생성 실패: " + ran.error().message + "\n");
    if (!ran->ok) return errorObject("템플릿 생성 실패: " + ran->failure + "\n" + documents::sanitizeUtf8(ran->err));
    std::string answer = fromFirstBrace(documents::sanitizeUtf8(ran->out));
    // A fill that claims success but left no document is a failure.
    const auto parsed = readJsonOrDiscarded(answer);
    const bool claimsSuccess = parsed.is_object() && parsed.contains("success") && parsed["success"] == true;
    // For example, {"success": true} with an empty output file is replaced by an error. An answer
    // reporting failure goes back as it is, with its own message.
    if (claimsSuccess && !fileio::hasContent(output)) return errorObject("채우기 실패");
    return answer;
}

}  // namespace kordoc

}  // namespace mv
