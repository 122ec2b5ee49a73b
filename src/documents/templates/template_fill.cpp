#include "documents/templates/template_fill.hpp"

#include <filesystem>
#include <map>

#include "core/startup/app.hpp"
#include "documents/text/doc_text.hpp"
#include "documents/file_names.hpp"
#include "documents/hwp/hwp_fill.hpp"
#include "documents/path_rules.hpp"
#include "documents/templates/template_files.hpp"
#include "documents/templates/templates.hpp"
#include "documents/work_dirs.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"
#include "util/uuid.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kFillFailed = "채우기 실패";

bool isHwpx(const std::string& path) { return documents::extensionOf(path) == ".hwpx"; }

// The kordoc filler's verdict: its "error" (or "채우기 실패") when its JSON answer says it did not
// succeed; an answer that is no JSON counts as success (the written file decides).
Status kordocVerdict(const std::string& answer) {
    const Json parsed = readJsonOrDiscarded(answer);
    if (!parsed.is_object()) return {};
    const auto success = parsed.find("success");
    if (success != parsed.end() && *success == true) return {};
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_string() && !error->get<std::string>().empty())
        return fail(error->get<std::string>());
    return fail(kFillFailed);
}

Result<std::map<std::string, std::string>> valuesOf(const std::string& valuesJson) {
    const Json parsed = readJsonOrDiscarded(valuesJson);
    if (parsed.is_discarded()) return fail("JSON 형식이 아닙니다");
    std::map<std::string, std::string> values;
    if (parsed.is_null()) return values;
    if (!parsed.is_object()) return fail("값은 이름과 글의 객체여야 합니다");
    for (const auto& [key, value] : parsed.items()) {
        if (!value.is_string()) return fail("'" + key + "'의 값이 글이 아닙니다");
        values.emplace(key, value.get<std::string>());
    }
    return values;
}

// A fresh name "rhwpfill_…" with the source's kind of extension in a private work folder.
fs::path fillTarget(const documents::WorkDir& dir, const std::string& prefix, const std::string& sourcePath) {
    return dir.path() / (prefix + newUuidV4() + (isHwpx(sourcePath) ? ".hwpx" : ".hwp"));
}

// The values of the labels kordoc reports as unmatched ("unmatched" of its answer).
std::map<std::string, std::string> unmatchedValues(const std::string& answer, const std::string& valuesJson) {
    std::map<std::string, std::string> rest;
    const Json parsed = readJsonOrDiscarded(answer);
    const Json values = readJsonOrDiscarded(valuesJson);
    if (!parsed.is_object() || !values.is_object()) return rest;
    const auto unmatched = parsed.find("unmatched");
    if (unmatched == parsed.end() || !unmatched->is_array()) return rest;
    for (const Json& label : *unmatched) {
        if (!label.is_string()) continue;
        const auto value = values.find(label.get<std::string>());
        if (value != values.end() && value->is_string()) rest.emplace(label.get<std::string>(), value->get<std::string>());
    }
    return rest;
}

// Fills `source` in the work folder `dir` and answers the filled document: kordoc for HWPX, the word
// processor for HWP. Success only with a document that has content. `resave`: an HWPX document is
// opened and saved once more by the word processor (kept when that gives content).
Result<fs::path> fillInto(App& app, const Result<kordoc::Tool>& tool, const documents::WorkDir& dir,
                          const std::string& source, const std::string& valuesJson, bool resave) {
    const fs::path target = fillTarget(dir, "rhwpfill_", source);
    if (!isHwpx(source)) {
        auto values = valuesOf(valuesJson);
        if (!values) return fail("값 파싱 실패: " + values.error().message);
        const auto filled = FillHwpTemplateMulti(app, source, *values, target.string());
        if (!filled.success) return fail(filled.error.empty() ? kFillFailed : filled.error);
        if (!fileio::hasContent(target)) return fail(kFillFailed);
        return target;
    }
    const std::string answer = kordoc::fillWith(tool, source, target.string(), valuesJson);
    MV_TRY_STATUS(kordocVerdict(answer));
    if (!fileio::hasContent(target)) return fail(kFillFailed);
    // kordoc writes the form's named fields; blanks written into the text as {{…}} it reports as
    // unmatched, and the word processor's pass replaces those.
    const auto rest = unmatchedValues(answer, valuesJson);
    if (rest.empty() && !resave) return target;
    const fs::path second = fillTarget(dir, "rhwpfill_norm_", source);
    const auto saved = FillHwpTemplateMulti(app, target.string(), rest, second.string());
    if (saved.success && fileio::hasContent(second)) return second;
    return target;
}

}  // namespace

void to_json(nlohmann::json& j, const FillSavedTemplateResult& r) {
    j = Json{{"success", r.success}};
    if (!r.error.empty()) j["error"] = r.error;
}

namespace templates {

FillSavedTemplateResult fillSavedWith(App& app, const Result<kordoc::Tool>& tool, const std::string& id,
                                      const std::string& valuesJson, const std::string& outputPath) {
    const auto failed = [](std::string error) { return FillSavedTemplateResult{false, std::move(error)}; };
    const auto found = GetLocalTemplate(app, id);
    if (!found) return failed("템플릿을 찾을 수 없습니다: " + found.error().message);
    const std::string& source = found->source_path;
    if (source.empty()) return failed("이 템플릿에는 채울 원본 한글파일이 없습니다. 원본을 다시 업로드해 주세요.");
    std::error_code ec;
    if (!fs::exists(source, ec)) return failed("원본 한글파일을 찾을 수 없습니다(이동/삭제됨). 원본을 다시 업로드해 주세요.");
    if (!insideTemplateDir(source)) {
        logLine("[Templates] fill refused a source outside the templates folder");
        return failed(kSourceRefused);
    }
    const auto finalTarget = documents::documentWriteTarget(app, outputPath);
    if (!finalTarget) return failed(finalTarget.error().message);

    // Filled in a work folder first: a failed fill leaves the chosen file as it was.
    auto dir = documents::WorkDir::make("hwpfill_");
    if (!dir) return failed("임시 파일 생성 실패: " + dir.error().message);
    const auto target = fillInto(app, tool, *dir, source, valuesJson, false);
    if (!target) return failed(target.error().message);
    if (auto copied = documents::placeDocument(*target, *finalTarget); !copied)
        return failed("저장 실패: " + copied.error().message);
    app.rememberWrittenPath(outputPath);
    app.rememberWrittenPath(finalTarget->string());
    return {true, {}};
}

Result<std::string> fillSourceWith(App& app, const Result<kordoc::Tool>& tool, const std::string& sourcePath,
                                   const std::string& valuesJson) {
    std::error_code ec;
    if (sourcePath.empty() || !fs::exists(sourcePath, ec)) return fail("원본 한글 파일이 없습니다");
    if (!insideTemplateDir(sourcePath)) {
        logLine("[Templates] fill refused a source outside the templates folder");
        return fail(kSourceRefused);
    }
    auto dir = documents::WorkDir::make("hwpfill_");
    if (!dir) return fail("임시 파일 생성 실패: " + dir.error().message);
    // The word processor re-saves the filled HWPX: the editor reads its own writing more reliably than
    // kordoc's.
    const fs::path result = MV_TRY(fillInto(app, tool, *dir, sourcePath, valuesJson, true));
    const std::string bytes = MV_TRY(fileio::readFile(result));
    if (bytes.empty()) return fail(kFillFailed);
    return base64::encode(bytes);
}

}  // namespace templates

FillSavedTemplateResult FillSavedTemplate(App& app, const std::string& id, const std::string& valuesJson,
                                          const std::string& outputPath) {
    return templates::fillSavedWith(app, kordoc::find(), id, valuesJson, outputPath);
}

Result<std::string> FillTemplateSourceToBase64(App& app, const std::string& sourcePath, const std::string& valuesJson) {
    return templates::fillSourceWith(app, kordoc::find(), sourcePath, valuesJson);
}

Result<std::string> ReadTemplateSourceBase64(App& app, const std::string& id) {
    const LocalTemplate t = MV_TRY(GetLocalTemplate(app, id));
    std::error_code ec;
    if (t.source_path.empty() || !fs::exists(t.source_path, ec))
        return fail("원본 한글 파일이 없습니다. 템플릿을 다시 업로드해 주세요");
    if (!templates::insideTemplateDir(t.source_path)) {
        logLine("[Templates] read refused a source outside the templates folder");
        return fail(templates::kSourceRefused);
    }
    const auto bytes = fileio::readFile(t.source_path);
    if (!bytes) return fail("원본 한글 파일이 없습니다. 템플릿을 다시 업로드해 주세요");
    return base64::encode(*bytes);
}

}  // namespace mv
