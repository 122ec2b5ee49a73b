#include "documents/templates/template_extract.hpp"

#include <filesystem>
#include <optional>

#include "core/startup/app.hpp"
#include "documents/text/doc_text.hpp"
#include "documents/file_names.hpp"
#include "documents/hwp/hwp_convert.hpp"
#include "documents/hwp/hwp_path_job.hpp"
#include "documents/templates/template_files.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"
#include "util/zip_archive.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using templates::TemplateField;

// Labels in the order they were found, each once.
class LabelList {
public:
    void add(std::string_view label) {
        const std::string trimmed(text::trimSpace(label));
        if (trimmed.empty()) return;
        for (const auto& known : labels_)
            if (known == trimmed) return;
        labels_.push_back(trimmed);
    }
    const std::vector<std::string>& labels() const { return labels_; }

private:
    std::vector<std::string> labels_;
};

// The named fields kordoc reports for an HWPX form: each entry's label, else its name.
void addFormFields(const std::string& answer, LabelList& labels) {
    const Json parsed = readJsonOrDiscarded(answer);
    if (!parsed.is_object()) return;
    const auto fields = parsed.find("fields");
    if (fields == parsed.end() || !fields->is_array()) return;
    for (const Json& entry : *fields) {
        if (!entry.is_object()) continue;
        const auto member = [&entry](const char* key) {
            const auto it = entry.find(key);
            return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        // A label of only spaces names nothing; the name stands in only for a missing label.
        const std::string label = member("label");
        labels.add(label.empty() ? member("name") : label);
    }
}

// Why the bytes cannot be a form the word processor opens, or nothing. HWP is a compound file, HWPX a ZIP
// package; the package is inflated here under limits first, so a ZIP bomb never reaches the engine.
std::optional<std::string> notAForm(const std::string& bytes) {
    static constexpr std::string_view kCompoundFile("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    if (bytes.starts_with(kCompoundFile)) return std::nullopt;
    if (!bytes.starts_with("PK\x03\x04")) return "한글 문서(HWP, HWPX) 형식이 아닙니다";
    auto package = ZipArchive::open(bytes);
    if (!package) return package.error().message;
    for (const auto& entry : package->names()) {
        if (entry.ends_with('/')) continue;
        if (auto read = package->read(entry); !read) return read.error().message;
    }
    return std::nullopt;
}

std::string cannotOpen(const std::string& name, const std::string& reason) {
    return name + "을(를) 열 수 없습니다: " + reason;
}

}  // namespace

void to_json(nlohmann::json& j, const ExtractTemplateSchemaResult& r) {
    j = Json{{"success", r.success},
             {"fields", templates::toJson(r.fields)},
             {"blocks", templates::toJson(r.blocks)},
             {"source_path", r.source_path},
             {"pages", nullptr}};
    if (r.pages) j["pages"] = *r.pages;
    if (!r.error.empty()) j["error"] = r.error;
}

ExtractTemplateSchemaResult ExtractTemplateSchema(App& app, const std::string& fileName, const std::string& base64Data) {
    ExtractTemplateSchemaResult result;
    const auto bytes = base64::decode(base64Data);
    if (!bytes) {
        result.error = "데이터 디코딩 실패";
        return result;
    }
    const std::string name = templates::uploadBaseName(fileName);

    const auto folder = templates::ensureTemplateSourceDir();
    if (!folder) {
        result.error = "임시 폴더 생성 실패: " + folder.error().message;
        return result;
    }
    // A document the word processor cannot open is no template: it is refused before anything is kept,
    // so a damaged copy never replaces a kept form of the same name.
    if (auto reason = notAForm(*bytes)) {
        result.error = cannotOpen(name, *reason);
        return result;
    }
    const auto converted = ConvertHwpToText(app, name, base64Data);
    if (!converted.success && converted.error == kHwpOpenFailed) {
        result.error = cannotOpen(name, "문서가 손상되었거나 한글 문서가 아닙니다");
        return result;
    }

    // The same form uploaded again lands on the same name; the write replaces it whole.
    const fs::path kept = *folder / templates::keptSourceName(name, *bytes);
    if (auto written = fileio::replaceViaTemp(fileio::tempNameBeside(kept), kept, *bytes, 0644); !written) {
        result.error = "원본 저장 실패: " + written.error().message;
        return result;
    }

    LabelList labels;
    if (documents::extensionOf(name) == ".hwpx") addFormFields(ExtractHwpFields(app, kept.string()), labels);
    // Other failures of the conversion (a busy or missing word processor) leave the text empty.
    const std::string documentText = converted.success ? converted.text : std::string();
    for (const auto& placeholder : templates::findPlaceholders(documentText)) labels.add(placeholder.label);

    for (const auto& label : labels.labels())
        result.fields.push_back(TemplateField{.type = templates::guessFieldType(label),
                                              .label = label,
                                              .order = static_cast<std::int64_t>(result.fields.size())});
    result.blocks = templates::buildInitialBlocks(documentText, result.fields);
    if (auto pages = ConvertHwpToPages(app, name, base64Data); pages.success) result.pages = std::move(pages.pages);
    result.success = true;
    result.source_path = kept.string();
    return result;
}

}  // namespace mv
