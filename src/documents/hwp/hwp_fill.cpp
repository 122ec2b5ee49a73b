/*
 * Fills HWP and HWPX forms, and turns Markdown into a new HWP document, by driving the word
 * processor's automation object. The public functions check their paths, then let writeDocumentVia
 * hand them a staged path, and queue a lambda with runOnHwpWorker that saves there. Both fills
 * pass through runFillJob and supply a callback that edits the open form, while the export opens
 * an HTML page built from the Markdown and saves it as HWP. The jobs share app.hwpObject and
 * answer with a string that is empty on success; a failure once that object is ready ends in
 * QuitHwp.
 */
#include "documents/hwp/hwp_fill.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <re2/re2.h>

#include "core/startup/app.hpp"
#include "documents/file_names.hpp"
#include "documents/hwp/hwp_convert.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "documents/path_rules.hpp"
#include "documents/work_dirs.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::AutomationObject;
using platform::Variant;
using Object = std::shared_ptr<AutomationObject>;

// Passed to runOnHwpWorker by both fills and by the export, so one limit covers all three.
constexpr auto kFillLimit = 90s;
constexpr const char* kFillJob = "한글 양식 채우기";
constexpr const char* kExportJob = "HWP 내보내기";

// The format name given to "Open" and to the save. Only ".hwpx" selects HWPX; a form with another
// extension, or with none, is handled as HWP.
std::string formatOf(const std::string& formPath) {
    return documents::extensionOf(formPath) == ".hwpx" ? "HWPX" : "HWP";
}

// The extension of a filled copy: the form's format.
std::string formExtension(const std::string& formPath) {
    // Must use the same test as formatOf, or the staged file would hold one format under the
    // other's extension.
    return documents::extensionOf(formPath) == ".hwpx" ? ".hwpx" : ".hwp";
}

// Every line break as CR LF.
std::string normaliseBreaks(const std::string& text) {
    // Works in two passes: the first reduces CR LF to LF, the second puts a CR before each LF.
    // Expanding in one pass would turn an existing CR LF into CR CR LF. "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc". A CR with no LF after it is copied unchanged.
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf.push_back(text[i]);
    }
    std::string out;
    // Reserves room for one added CR per sixteen characters. This only saves reallocations; text
    // with more breaks still grows as needed.
    out.reserve(lf.size() + lf.size() / 16);
    for (char c : lf) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

// Saves the open document at `output` in `format`: through the save action when the word processor has
// it, else with "SaveAs". False only when the action answered false.
bool saveDocument(AutomationObject& hwp, AutomationObject& action, AutomationObject& sets, const std::string& output,
                  const std::string& format) {
    const Object fileSet = comGetProp(&sets, "HFileOpenSave");
    const Object hset = comGetProp(fileSet.get(), "HSet");
    // Both objects are needed: the file name and format are put on fileSet, while the action
    // receives its inner hset.
    if (fileSet && hset) {
        (void)action.call("GetDefault", {"FileSaveAs_S", hset});
        (void)fileSet->put("filename", output);
        (void)fileSet->put("Format", format);
        return isVariantTrue(action.call("Execute", {"FileSaveAs_S", hset}));
    }
    (void)hwp.call("SaveAs", {output, format, ""});
    // The answer of "SaveAs" is not looked at on this path, so true means only that the call was
    // made. Callers confirm the result by checking the written file.
    return true;
}

// AllReplace of `find` by `replace` through the find-and-replace set.
void replaceAll(AutomationObject& action, const Object& hset, const std::string& find, const std::string& replace,
                std::int32_t direction) {
    (void)action.call("GetDefault", {"AllReplace", hset});
    (void)hset->call("SetItem", {"FindString", find});
    (void)hset->call("SetItem", {"ReplaceString", replace});
    (void)hset->call("SetItem", {"IgnoreMessage", std::int32_t{1}});
    (void)hset->call("SetItem", {"MatchCase", std::int32_t{0}});
    (void)hset->call("SetItem", {"Direction", direction});
    (void)action.call("Execute", {"AllReplace", hset});
}

// The first bracketed or braced text of a form: what a one-value fill replaces.
std::optional<std::string> detectTarget(const std::string& text) {
    // RE2 prefers the earlier alternative at the leftmost position, so double braces must stand
    // before single ones: the single-brace pattern would take "{{이름}" out of "{{이름}}" and leave a
    // brace behind. Position outranks the kind of bracket, so "[성명] {{내용}}" yields "[성명]". An
    // empty "[]" does not match, because at least one character must stand inside.
    static const RE2 pattern(R"((\{\{[^}]+\}\}|\[[^\]]+\]|<[^>]+>|\{[^}]+\}|【[^】]+】))");
    std::string match;
    if (RE2::PartialMatch(text, pattern, &match)) return match;
    return std::nullopt;
}

// A fill that left no document, or an empty one, did not fill anything.
std::string checkedOutput(const std::string& output) {
    return fileio::hasContent(output) ? std::string() : std::string("채우기 실패");
}

// The objects a fill works with once its form is open.
struct OpenForm {
    // Refers to the object held by app.hwpObject, so an OpenForm must not be kept beyond its job.
    AutomationObject& hwp;
    Object action;
    Object sets;
    Object findReplaceSet;  // "HSet" of "HFindReplace"; empty when the word processor lacks it
};

// The shared frame of both fill jobs on the worker: open the form, run `fill`, save in the form's format
// (`saveFailed` when the save action answers false), make sure a document was written; the word
// processor is cleared on every way out and quit on a failure.
std::string runFillJob(App& app, const std::string& formPath, const std::string& outputPath, const char* missingApi,
                       const char* saveFailed, const std::function<void(OpenForm&)>& fill) {
    // Has to come before app.hwpObject is dereferenced. No document is open yet, so this exit has
    // nothing to clear.
    if (auto ready = ensureHwpObject(app); !ready) return ready.error().message;
    AutomationObject& hwp = *app.hwpObject;
    const std::string format = formatOf(formPath);
    if (!isVariantTrue(hwp.call("Open", {formPath, format, "forceopen:true"}))) {
        QuitHwp(app);
        return "서식 파일을 열 수 없습니다";
    }
    // Each exit after a successful "Open" goes through here and passes its error text along
    // unchanged. The clearing comes before QuitHwp because `hwp` refers to the object that QuitHwp
    // ends.
    auto finish = [&](std::string error) {
        (void)hwp.call("Clear", {std::int32_t{1}});
        if (!error.empty()) QuitHwp(app);
        return error;
    };
    (void)hwp.call("MovePos", {std::int32_t{2}, std::int32_t{0}, std::int32_t{0}});
    OpenForm form{hwp, comGetProp(&hwp, "HAction"), comGetProp(&hwp, "HParameterSet"), nullptr};
    // The save needs these two objects as much as the fill does, so the job stops before editing
    // when either is absent. The find-and-replace set is not required here; the callbacks test it
    // themselves.
    if (!form.action || !form.sets) return finish(missingApi);
    form.findReplaceSet = comGetProp(comGetProp(form.sets.get(), "HFindReplace").get(), "HSet");
    fill(form);
    if (!saveDocument(hwp, *form.action, *form.sets, outputPath, format)) return finish(saveFailed);
    // checkedOutput looks at the file only once, so the save gets half a second to show up on disk
    // first.
    std::this_thread::sleep_for(500ms);
    return finish(checkedOutput(outputPath));
}

}  // namespace

// Empty texts are left out of the JSON, so a successful fill is just {"success": true}.
void to_json(nlohmann::json& j, const FillHwpTemplateResult& r) {
    j = {{"success", r.success}};
    if (!r.error.empty()) j["error"] = r.error;
}

void to_json(nlohmann::json& j, const ExportTextToHwpResult& r) {
    j = {{"success", r.success}};
    if (!r.path.empty()) j["path"] = r.path;
    if (!r.error.empty()) j["error"] = r.error;
}

FillHwpTemplateResult FillHwpTemplate(App& app, const std::string& formPath, const std::string& content,
                                      const std::string& outputPath) {
    // Both paths are checked before the form is read or the word processor is involved. Reading
    // the form and writing the output are separate questions with separate checks.
    if (!documents::mayUseDocumentPath(app, formPath)) return {false, documents::kPathRefused};
    if (auto target = documents::documentWriteTarget(app, outputPath); !target) return {false, target.error().message};
    // When no placeholder is detected this text reaches only the log; `found` decides which way
    // the job fills the form.
    std::string target = "{{내용}}";
    bool found = false;
    // The placeholder is looked for in the form's converted text, before the fill job is queued.
    // An unreadable form or a failed conversion is not an error yet: `found` stays false, and the
    // job reports a form that it cannot open.
    if (auto bytes = fileio::readFile(formPath)) {
        const auto text = ConvertHwpToText(app, documents::baseName(formPath), base64::encode(*bytes));
        if (text.success) {
            if (auto first = detectTarget(text.text)) {
                target = *first;
                found = true;
            }
        }
    }
    logLine("DETECTED TARGET STRING: {}", target);
    logLine("DETECTED: {}", found);
    const std::string body = normaliseBreaks(content);
    constexpr const char* kSaveFailed = "결과 파일을 저장하지 못했습니다";
    const auto written = documents::writeDocumentVia(app, outputPath, formExtension(formPath), kSaveFailed, [&](const fs::path& staged) -> Status {
        const std::string output = staged.string();
        // The job holds its own copies of the strings and refers only to app from outside. The
        // inner callback may capture by reference because runFillJob calls it before returning.
        const std::string error = runOnHwpWorker(app, kFillJob, kFillLimit, [&app, formPath, output, body, target, found] {
            return runFillJob(app, formPath, output, "HWP 내부 API 초기화 실패", kSaveFailed,
                              [&](OpenForm& form) {
                                  if (!form.findReplaceSet) return;
                                  // The detected text is the search string, so its repeats are
                                  // replaced too, while placeholders with other wording stay. With
                                  // "[성명] [주소]" only "[성명]" is exchanged for the content.
                                  if (found) {
                                      replaceAll(*form.action, form.findReplaceSet, target, body, 0);
                                      return;
                                  }
                                  (void)form.hwp.call("MovePos", {std::int32_t{3}, std::int32_t{0}, std::int32_t{0}});
                                  // With no placeholder to replace, the content is inserted as new
                                  // text under a heading, after two line breaks that set it apart.
                                  // The literal uses CR LF to agree with the breaks in `body`.
                                  const Object insert = comGetProp(form.sets.get(), "HInsertText");
                                  if (const Object insertSet = comGetProp(insert.get(), "HSet")) {
                                      (void)form.action->call("GetDefault", {"InsertText", insertSet});
                                      (void)insertSet->call("SetItem", {"Text", "\r\n\r\n[AI 자동 채우기 결과]\r\n" + body});
                                      (void)form.action->call("Execute", {"InsertText", insertSet});
                                  }
                              });
        });
        if (!error.empty()) return fail(error);
        return {};
    });
    if (!written) return {false, written.error().message};
    return {true, {}};
}

FillHwpTemplateResult FillHwpTemplateMulti(App& app, const std::string& formPath,
                                           const std::map<std::string, std::string>& values, const std::string& outputPath) {
    if (!documents::mayUseDocumentPath(app, formPath)) return {false, documents::kPathRefused};
    constexpr const char* kSaveFailed = "저장 실패";
    const auto written = documents::writeDocumentVia(app, outputPath, formExtension(formPath), kSaveFailed, [&](const fs::path& staged) -> Status {
        const std::string output = staged.string();
        const std::string error = runOnHwpWorker(app, kFillJob, kFillLimit, [&app, formPath, output, values] {
            return runFillJob(app, formPath, output, "내부 에러", kSaveFailed, [&](OpenForm& form) {
                if (!form.findReplaceSet) return;
                // The map yields keys in byte order, and each replacement works on the text left
                // by the ones before. A value inserted early that contains a later key's
                // placeholder therefore has that placeholder replaced as well.
                for (const auto& [key, value] : values) {
                    // Keys come in two spellings: "{{이름}}" is searched for as it stands, while
                    // "이름" sets the field of that name and is then searched for as "{{이름}}".
                    const bool braced = key.starts_with("{{");
                    // A plain key also names a field of the form.
                    if (!braced) (void)form.hwp.call("PutFieldText", {key, value});
                    replaceAll(*form.action, form.findReplaceSet, braced ? key : "{{" + key + "}}", normaliseBreaks(value), 2);
                }
            });
        });
        if (!error.empty()) return fail(error);
        return {};
    });
    if (!written) return {false, written.error().message};
    return {true, {}};
}

std::string markdownToExportHTML(const std::string& markdown) {
    // A function-local static runs its initialiser once, even with several threads, so the
    // extensions are registered before the first lookup and not again on later calls.
    static const bool registered = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return true;
    }();
    (void)registered;
    // With this option a single newline inside a paragraph becomes a line break instead of a
    // space, so the lines of an answer stay apart.
    const int options = CMARK_OPT_HARDBREAKS;  // raw HTML is left out (no CMARK_OPT_UNSAFE)
    cmark_parser* parser = cmark_parser_new(options);
    std::string html;
    bool ok = parser != nullptr;
    if (ok) {
        // Both extensions are required. If either is missing, the whole text takes the escaped
        // fallback below.
        for (const char* name : {"table", "strikethrough"}) {
            if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) cmark_parser_attach_syntax_extension(parser, ext);
            else ok = false;
        }
    }
    if (ok) {
        cmark_parser_feed(parser, markdown.data(), markdown.size());
        cmark_node* doc = cmark_parser_finish(parser);
        // The renderer needs the parser's extension list to write tables and strikethrough, so the
        // parser is freed only after this call.
        char* rendered = doc ? cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser)) : nullptr;
        if (rendered != nullptr) {
            html = rendered;
            // cmark hands over a buffer from its C allocator, so it is released with free and not
            // with delete.
            std::free(rendered);
        } else {
            ok = false;
        }
        if (doc) cmark_node_free(doc);
    }
    if (parser) cmark_parser_free(parser);
    if (ok) {
        // Only tables made by the renderer match, since a "<table>" typed as text comes out with
        // escaped angle brackets. The search resumes behind the inserted tag, so each table is
        // handled once.
        static const std::string kTable = "<table>";
        static const std::string kBordered =
            "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\" style=\"border-collapse:collapse;width:100%;\">";
        for (auto at = html.find(kTable); at != std::string::npos; at = html.find(kTable, at + kBordered.size()))
            html.replace(at, kTable.size(), kBordered);
        return html;
    }
    // Fallback when cmark could not be used: the Markdown is shown as plain text with its markup
    // characters visible. "a<b\r\nc" becomes "a&lt;b<br/>\nc"; the CR of a CR LF is dropped so
    // that one break gives one tag.
    std::string escaped;
    for (std::size_t i = 0; i < markdown.size(); ++i) {
        const char c = markdown[i];
        if (c == '&') escaped += "&amp;";
        else if (c == '<') escaped += "&lt;";
        else if (c == '>') escaped += "&gt;";
        else if (c == '\r' && i + 1 < markdown.size() && markdown[i + 1] == '\n') continue;
        else if (c == '\n') escaped += "<br/>\n";
        else escaped.push_back(c);
    }
    return escaped;
}

ExportTextToHwpResult ExportTextToHwp(App& app, const std::string& markdown, const std::string& savePath) {
    const auto trimmed = savePath.find_first_not_of(" \t\r\n");
    // A path of nothing but blanks is refused here with its own message, before the general path
    // check.
    if (trimmed == std::string::npos) return {false, {}, "저장 경로가 비어 있습니다"};
    if (auto target = documents::documentWriteTarget(app, savePath); !target) return {false, {}, target.error().message};
    // markdownToExportHTML returns only a fragment. The page around it declares UTF-8, sets the
    // base font and gives table cells their borders.
    const std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>table{border-collapse:collapse;width:100%}td,th{border:1px "
        "solid #333;padding:4px 6px}</style></head><body><div style=\"font-family:'맑은 고딕',sans-serif;font-size:11pt;line-"
        "height:1.6;\">" +
        markdownToExportHTML(markdown) + "</div></body></html>";
    std::error_code ec;
    // This path is only for the answer; the write itself uses savePath. If it cannot be resolved
    // the string is empty, and to_json leaves "path" out.
    const std::string absolute = fs::absolute(savePath, ec).string();
    constexpr const char* kSaveFailed = "HWP 파일 저장에 실패했습니다";
    const auto exported = documents::writeDocumentVia(app, savePath, ".hwp", kSaveFailed, [&](const fs::path& staged) -> Status {
        const std::string output = staged.string();
        const std::string error = runOnHwpWorker(app, kExportJob, kFillLimit, [&app, page, output] {
            if (auto ready = ensureHwpObject(app); !ready) return ready.error().message;
            AutomationObject& hwp = *app.hwpObject;
            auto dir = documents::WorkDir::make("hwpexport_");
            if (!dir) {
                QuitHwp(app);
                // The explicit std::string is needed because the lambda's return type is deduced:
                // a bare literal would conflict with the returns that give a std::string.
                return std::string("임시 폴더 생성 실패: 폴더를 만들 수 없습니다");
            }
            const fs::path source = dir->path() / "source.html";
            if (auto written = documents::writeFile(source, page); !written) {
                QuitHwp(app);
                return "임시 파일 쓰기 실패: " + written.error().message;
            }
            bool opened = isVariantTrue(hwp.call("Open", {source.string(), "HTML", "forceopen:true"}));
            // The same file is offered under a second format name before the job gives up.
            if (!opened) opened = isVariantTrue(hwp.call("Open", {source.string(), "HTM", "forceopen:true"}));
            if (!opened) {
                QuitHwp(app);
                return std::string("HWP 변환을 위한 임시 문서를 열 수 없습니다");
            }
            // Used once the page is open. The document is cleared before its folder is removed, so
            // the word processor no longer has the source open at that point.
            auto finish = [&](std::string error) {
                (void)hwp.call("Clear", {std::int32_t{1}});
                std::error_code removeError;
                fs::remove_all(dir->path(), removeError);
                if (!error.empty()) QuitHwp(app);
                return error;
            };
            // The order is the reverse of saveDocument's: plain "SaveAs" goes first and its answer
            // counts, and the save action is tried only when that fails.
            bool saved = isVariantTrue(hwp.call("SaveAs", {output, "HWP", ""}));
            if (!saved) {
                const Object action = comGetProp(&hwp, "HAction");
                const Object sets = comGetProp(&hwp, "HParameterSet");
                const Object fileSet = comGetProp(sets.get(), "HFileOpenSave");
                if (action && sets && fileSet) saved = saveDocument(hwp, *action, *sets, output, "HWP");
            }
            if (!saved) return finish(kSaveFailed);
            // A reported save is believed only once the file has content. The check repeats up to
            // 30 times, 100 ms apart, so it waits about 3 seconds at most and returns as soon as
            // the file is there.
            for (int i = 0; i < 30; ++i) {
                if (fileio::hasContent(output)) return finish({});
                std::this_thread::sleep_for(100ms);
            }
            return finish("저장된 HWP 파일을 확인할 수 없습니다");
        });
        if (!error.empty()) return fail(error);
        return {};
    });
    if (!exported) return {false, {}, exported.error().message};
    return {true, absolute, {}};
}

}  // namespace mv
