// Filled documents kept as results of the template screen: one file each in "templates/results" and a
// row in "local_template_results" (made when first needed).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct TemplateResult {
    std::string id;
    std::string title;
    std::string source_filename;
    std::string file_path;
    std::string created_at;  // RFC 3339, local time
};

void to_json(nlohmann::json& j, const TemplateResult& r);

// The new result's id.
Result<std::string> SaveTemplateResultFile(App& app, const std::string& title, const std::string& sourceFilename,
                                           const std::string& base64Data);
// Newest first.
Result<std::vector<TemplateResult>> GetTemplateResults(App& app);
Result<std::string> ReadTemplateResultBase64(App& app, const std::string& id);
Status DeleteTemplateResult(App& app, const std::string& id);

namespace templates {
// ".hwp" when the source file name ends so (in any case), else ".hwpx".
std::string resultExtension(const std::string& sourceFilename);
}  // namespace templates

}  // namespace mv
