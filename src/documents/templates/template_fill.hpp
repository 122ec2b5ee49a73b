// A saved template's source form filled with values: into a file the teacher chose, or as Base64 for the
// in-window editor; and the source form itself as Base64. Only forms kept in the "templates" folder are
// read, and a fill counts as done only when it left a document with content.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "documents/text/kordoc_bridge.hpp"
#include "util/result.hpp"

namespace mv {

class App;

struct FillSavedTemplateResult {
    bool success = false;
    std::string error;
};

void to_json(nlohmann::json& j, const FillSavedTemplateResult& r);

// `valuesJson`: an object of label → text.
FillSavedTemplateResult FillSavedTemplate(App& app, const std::string& id, const std::string& valuesJson,
                                          const std::string& outputPath);
Result<std::string> FillTemplateSourceToBase64(App& app, const std::string& sourcePath, const std::string& valuesJson);
Result<std::string> ReadTemplateSourceBase64(App& app, const std::string& id);

// The same fills with a given kordoc (tests run fixture scripts through these).
namespace templates {
FillSavedTemplateResult fillSavedWith(App& app, const Result<kordoc::Tool>& tool, const std::string& id,
                                      const std::string& valuesJson, const std::string& outputPath);
Result<std::string> fillSourceWith(App& app, const Result<kordoc::Tool>& tool, const std::string& sourcePath,
                                   const std::string& valuesJson);
}  // namespace templates

}  // namespace mv
