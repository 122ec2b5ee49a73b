/*
 * Keeps each result in two places, a file on disk and a row in the store that holds the file's
 * path. An id leads to its file only through the row, so a save writes the file first and the row
 * second, and a deletion tries the file before it drops the row. Document bytes come in and go out
 * as Base64, but are stored decoded. Every operation on results starts with resultsStore, which
 * also turns a store that is not open into an error.
 */
#include "documents/templates/template_results.hpp"

#include <filesystem>

#include "core/startup/app.hpp"
#include "documents/templates/template_files.hpp"
#include "util/base64.hpp"
#include "util/file_io.hpp"
#include "util/local_time.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mv {

namespace {

namespace fs = std::filesystem;

// The results table, made before every results operation (older stores lack it).
Result<Database*> resultsStore(App& app) {
    Database* db = app.store();
    if (db == nullptr) return fail(templates::kStoreNotOpen);
    MV_TRY_STATUS(db->exec("CREATE TABLE IF NOT EXISTS local_template_results ("
                           "id TEXT PRIMARY KEY, title TEXT NOT NULL, source_filename TEXT, "
                           "file_path TEXT NOT NULL, created_at TEXT NOT NULL)"));
    return db;
}

}  // namespace

void to_json(nlohmann::json& j, const TemplateResult& r) {
    j = nlohmann::json{{"id", r.id},
                       {"title", r.title},
                       {"source_filename", r.source_filename},
                       {"file_path", r.file_path},
                       {"created_at", r.created_at}};
}

namespace templates {

// Only the ending counts: "FORM.HWP" gives ".hwp", while "form.hwpx", "form.pdf" and an empty name
// give ".hwpx".
std::string resultExtension(const std::string& sourceFilename) {
    return text::asciiLower(sourceFilename).ends_with(".hwp") ? ".hwp" : ".hwpx";
}

}  // namespace templates

Result<std::string> SaveTemplateResultFile(App& app, const std::string& title, const std::string& sourceFilename,
                                           const std::string& base64Data) {
    Database* db = MV_TRY(resultsStore(app));
    // Decoded before the folder is made or anything is written, so bad input leaves neither a file
    // nor a row.
    const auto bytes = base64::decode(base64Data);
    if (!bytes) return fail("디코딩 실패");
    const fs::path folder = MV_TRY(templates::ensureTemplateResultsDir());
    const std::string id = newUuidV4();
    const fs::path file = folder / (id + templates::resultExtension(sourceFilename));
    if (auto written = fileio::replaceViaTemp(fileio::tempNameBeside(file), file, *bytes, 0644); !written)
        return fail("결과 파일 저장 실패: " + written.error().message);
    auto inserted = db->run("INSERT INTO local_template_results (id, title, source_filename, file_path, created_at) "
                            "VALUES (?, ?, ?, ?, ?)",
                            id, title, sourceFilename, file.string(), nowRfc3339Local());
    // Without its row the new file could not be reached by any id, so it is taken away again. The
    // error_code form of remove does not throw, and the caller gets the insert's error whatever
    // happens to the file.
    if (!inserted) {
        std::error_code ec;
        fs::remove(file, ec);
        return std::unexpected(inserted.error());
    }
    return id;
}

Result<std::vector<TemplateResult>> GetTemplateResults(App& app) {
    Database* db = MV_TRY(resultsStore(app));
    // Rows with the same created_at are ordered by rowid, the later insert first. source_filename
    // may be NULL in the table, hence the COALESCE.
    auto rows = MV_TRY(db->prepare("SELECT id, title, COALESCE(source_filename, ''), file_path, created_at "
                                   "FROM local_template_results ORDER BY created_at DESC, rowid DESC"));
    std::vector<TemplateResult> list;
    for (;;) {
        auto more = rows.step();
        // A failed step ends the list as the last row does, and the rows read so far are returned.
        if (!more || !*more) break;
        list.push_back({rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4)});
    }
    return list;
}

Result<std::string> ReadTemplateResultBase64(App& app, const std::string& id) {
    Database* db = MV_TRY(resultsStore(app));
    const auto path = MV_TRY(db->scalar<std::string>("SELECT file_path FROM local_template_results WHERE id = ?", id));
    // A failed query has already returned through MV_TRY, so an empty optional here means that no
    // row has this id.
    if (!path) return fail("결과 문서를 찾을 수 없습니다");
    const auto bytes = fileio::readFile(*path);
    if (!bytes) return fail("결과 파일 읽기 실패: " + bytes.error().message);
    return base64::encode(*bytes);
}

Status DeleteTemplateResult(App& app, const std::string& id) {
    Database* db = MV_TRY(resultsStore(app));
    const auto path = MV_TRY(db->scalar<std::string>("SELECT file_path FROM local_template_results WHERE id = ?", id));
    // An unknown id gives no path; the DELETE below then matches nothing and the call still
    // succeeds.
    if (path && !path->empty()) {
        std::error_code ec;
        fs::remove(*path, ec);  // a file already gone still lets the row go
    }
    MV_TRY(db->run("DELETE FROM local_template_results WHERE id = ?", id));
    return {};
}

}  // namespace mv
