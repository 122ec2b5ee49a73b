// The teacher's library of form templates in the main store ("local_templates"): save with a version
// and a list of similar templates, read one, list them all, delete one. In school mode a save is pushed
// to the school server and a deletion passed on, both in the background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;

struct LocalTemplate {
    std::string id;
    std::string title;
    std::string source_filename;
    std::string schema_json;
    std::string body_json;
    std::string content_hash;
    std::string source_path;
    std::int64_t version = 0;
    bool school_synced = false;
    std::string created_at;  // RFC 3339
    std::string updated_at;
};

struct SaveTemplateResult {
    LocalTemplate template_;
    std::optional<std::vector<LocalTemplate>> similar_to_purge;  // null when there are none
};

void to_json(nlohmann::json& j, const LocalTemplate& t);
void to_json(nlohmann::json& j, const SaveTemplateResult& r);

Result<SaveTemplateResult> SaveLocalTemplate(App& app, const std::string& id, const std::string& title,
                                             const std::string& sourceFilename, const std::string& schemaJson,
                                             const std::string& bodyJson, const std::string& sourcePath);
Result<LocalTemplate> GetLocalTemplate(App& app, const std::string& id);
// Newest first, without `body_json`.
Result<std::vector<LocalTemplate>> GetLocalTemplates(App& app);
Status DeleteLocalTemplate(App& app, const std::string& id);

namespace templates {

// The version a save writes after `stored` (0 for a new template): one more, restarting at 1 after a
// negative value or the largest one.
std::int64_t nextVersion(std::int64_t stored);

}  // namespace templates

}  // namespace mv
