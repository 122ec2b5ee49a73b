// An uploaded form made into a template: its file kept in the "templates" folder, its blanks recognised
// (the word processor's named fields of an HWPX form, then the placeholders of its text), a type guessed
// for each, an initial body, and page pictures for the preview.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "documents/templates/template_schema.hpp"

namespace mv {

class App;

struct ExtractTemplateSchemaResult {
    bool success = false;
    std::vector<templates::TemplateField> fields;
    std::vector<templates::TemplateBlock> blocks;
    std::string source_path;
    std::optional<std::vector<std::string>> pages;  // null when the preview failed
    std::string error;
};

void to_json(nlohmann::json& j, const ExtractTemplateSchemaResult& r);

ExtractTemplateSchemaResult ExtractTemplateSchema(App& app, const std::string& fileName, const std::string& base64Data);

}  // namespace mv
