// The text of a document the teacher picked (HWP, HWPX, PDF, Word, PowerPoint, ODT, plain text), and
// the kordoc bridge for HWPX forms: their fields, filling one, and a preview of a filled copy.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "documents/hwp/hwp_convert.hpp"
#include "documents/text/kordoc_bridge.hpp"

namespace mv {

class App;

struct ConvertToMarkdownResult {
    bool success = false;
    std::string text;
    std::string error;
};

void to_json(nlohmann::json& j, const ConvertToMarkdownResult& r);

ConvertToMarkdownResult ConvertToMarkdown(App& app, const std::string& fileName, const std::string& base64Data);
// `bytes`: the ODT file itself.
ConvertToMarkdownResult ConvertOdtToText(const std::string& bytes);
ConvertToMarkdownResult ConvertWithKordoc(const std::string& fileName, const std::string& base64Data);
ConvertToMarkdownResult ConvertPdfToText(const std::string& base64Data);

// JSON text: kordoc's answer, or an error object {"success": false, "error": …}.
std::string ExtractHwpFields(App& app, const std::string& formPath);
std::string FillHwpxWithKordoc(App& app, const std::string& formPath, const std::string& outputPath,
                               const std::string& valuesJson);
LocalHwpInfo PreviewHwpx(App& app, const std::string& formPath, const std::string& valuesJson);
LocalHwpInfo PreviewHwp(App& app, const std::string& formPath, const std::string& valuesJson);

// The same with a given kordoc (tests run fixture scripts through these).
namespace kordoc {
ConvertToMarkdownResult convertWith(const Result<Tool>& tool, const std::string& fileName, const std::string& base64Data);
std::string extractFieldsWith(const Result<Tool>& tool, const std::string& formPath);
std::string fillWith(const Result<Tool>& tool, const std::string& formPath, const std::string& outputPath,
                     const std::string& valuesJson);
}  // namespace kordoc

}  // namespace mv
