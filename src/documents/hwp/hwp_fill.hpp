// Documents written through the word processor: a form with its placeholders and named fields filled,
// and a Markdown answer saved as a new HWP document. Each is a function job on the HWP worker.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace mv {

class App;

struct FillHwpTemplateResult {
    bool success = false;
    std::string error;
};

struct ExportTextToHwpResult {
    bool success = false;
    std::string path;
    std::string error;
};

void to_json(nlohmann::json& j, const FillHwpTemplateResult& r);
void to_json(nlohmann::json& j, const ExportTextToHwpResult& r);

FillHwpTemplateResult FillHwpTemplate(App& app, const std::string& formPath, const std::string& content,
                                      const std::string& outputPath);
FillHwpTemplateResult FillHwpTemplateMulti(App& app, const std::string& formPath,
                                           const std::map<std::string, std::string>& values, const std::string& outputPath);
ExportTextToHwpResult ExportTextToHwp(App& app, const std::string& markdown, const std::string& savePath);

// Markdown (tables, strikethrough, hard line breaks; raw HTML left out) as an HTML fragment whose tables
// carry borders and the page's width.
std::string markdownToExportHTML(const std::string& markdown);

}  // namespace mv
