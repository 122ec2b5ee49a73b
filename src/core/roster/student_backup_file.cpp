/*
 * Saves the roster to an encrypted file and loads it back. Export reads the roster as JSON, seals
 * it inside an envelope and only then asks where to save. Import goes the other way: it picks a
 * file, checks and opens the envelope, and replaces the table in one transaction once the whole
 * list has passed. The inner functions return a Status or Result, which the two entry points turn
 * into the result shown to the teacher.
 */
#include "core/roster/student_backup_file.hpp"

#include "core/roster/roster.hpp"
#include "core/roster/roster_rows.hpp"
#include "core/startup/app.hpp"
#include "platform/shell.hpp"
#include "rpc/op_registry.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/file_io.hpp"
#include "util/json_read.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"

namespace mv {

namespace {

using Json = nlohmann::json;

constexpr const char* kNotBackup = "올바른 Marovinta 학생 백업 파일이 아닙니다.";
constexpr const char* kCannotDecrypt = "백업 복호화에 실패했습니다. 다른 기기에서 만든 파일일 수 있습니다.";
constexpr const char* kBadList = "백업 데이터 형식이 올바르지 않습니다.";

PersonalSimpleResult failed(std::string error) {
    PersonalSimpleResult r;
    r.error = std::move(error);
    return r;
}

PersonalSimpleResult succeeded(std::string message) {
    PersonalSimpleResult r;
    r.success = true;
    r.message = std::move(message);
    return r;
}

platform::FileDialogOptions backupDialog(std::string title) {
    platform::FileDialogOptions options;
    options.title = std::move(title);
    options.filters = {{"Marovinta 학생 백업 (*.mvt)", {"*.mvt"}}};
    return options;
}

}  // namespace

Result<std::string> buildStudentBackupEnvelope(const Json& roster) {
    // Compact output, with invalid UTF-8 replaced; the default handler would throw on a single bad
    // byte in a name.
    const std::string plain = roster.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto sealed = securecrypto::Encrypt(plain);
    // An empty cipher text counts as a failure too, because the reader refuses an envelope whose
    // cipher is empty.
    if (!sealed || sealed->empty()) return fail("학생 정보 암호화에 실패했습니다.");
    // nlohmann's object sorts its keys; the ordered form keeps the members in the file's order.
    nlohmann::ordered_json envelope;
    envelope["magic"] = kStudentBackupMagic;
    envelope["created_at"] = nowRfc3339Local();
    // The count and the creation time stay outside the sealed text. Reading checks neither, so the
    // list itself decides how many students are restored.
    envelope["count"] = roster.is_array() ? roster.size() : 0;
    envelope["cipher"] = *sealed;
    // This dump uses the strict handler, which throws on invalid UTF-8; the catch turns that into
    // an ordinary failure.
    try {
        return envelope.dump(2);
    } catch (const std::exception& error) {
        logLine("[Backup] serialising the roster envelope failed: {}", error.what());
        return fail("백업 파일 생성 오류");
    }
}

Result<Json> readStudentBackupEnvelope(std::string_view envelopeText) {
    const Json envelope = readJsonOrDiscarded(envelopeText);
    // Text that does not parse comes back as a discarded value, which is not an object, so it ends
    // here as well.
    if (!envelope.is_object()) return fail(kNotBackup);
    const auto magic = envelope.find("magic");
    if (magic == envelope.end() || !magic->is_string() || magic->get<std::string>() != kStudentBackupMagic)
        return fail(kNotBackup);
    const auto cipher = envelope.find("cipher");
    if (cipher == envelope.end() || !cipher->is_string() || cipher->get<std::string>().empty())
        return fail(kCannotDecrypt);
    const std::string& sealed = cipher->get_ref<const std::string&>();
    // The cipher hands back what it cannot open unchanged: another key, or a cut or altered text.
    const std::string plain = securecrypto::Decrypt(sealed);
    if (plain == sealed) return fail(kCannotDecrypt);
    Json list = readJsonOrDiscarded(plain);
    if (!list.is_array()) return fail(kBadList);
    // One entry that is not an object refuses the whole file. The row reader would otherwise turn
    // it into a blank student.
    for (const Json& entry : list)
        if (!entry.is_object()) return fail(kBadList);
    return list;
}

// Expects a checked list: entries are read leniently here, and an empty list would leave the table
// empty.
Status restoreLocalStudents(App& app, const Json& list) {
    Database* db = app.store();
    if (db == nullptr) return fail("로컬 DB가 연결되지 않았습니다.");
    return db->withTransaction([&](Connection& c) -> Status {
        // The delete shares the transaction with the inserts, so an error returned from any row
        // also brings the old roster back.
        MV_TRY_STATUS(c.run("DELETE FROM local_students"));
        for (std::size_t i = 0; i < list.size(); ++i) {
            RosterRow row = rosterRowFromJson(list[i]);
            // Without an id of its own, a row gets one from its place in the list, so several such
            // rows do not replace each other.
            if (row.id.empty()) row.id = mintBackupRowId(i);
            MV_TRY_STATUS(writeRosterRow(c, row));
        }
        return {};
    });
}

PersonalSimpleResult ExportStudentsToFile(App& app) {
    // Grade 0 and class 0 ask for the whole roster, which comes back as JSON text.
    const Json roster = readJsonOrDiscarded(GetLocalStudents(app, 0, 0));
    if (!roster.is_array()) return failed("학생 데이터를 읽는 중 오류가 발생했습니다.");
    if (roster.empty()) return failed("내보낼 학생 정보가 없습니다.");
    auto envelope = buildStudentBackupEnvelope(roster);
    if (!envelope) return failed(envelope.error().message);

    if (app.ctx == nullptr) return failed("저장 다이얼로그 오류");
    platform::FileDialogOptions options = backupDialog("학생 정보 백업 저장 (암호화)");
    options.defaultFilename = "marovinta-students-" + nowLocalFormatted("%Y%m%d") + ".mvt";
    const std::optional<std::string> chosen = app.ctx->saveFileDialog(options);
    // A cancelled dialog gives a default result, built by neither failed() nor succeeded(), so no
    // error text is set for it.
    if (!chosen || chosen->empty()) return {};
    app.rememberChosenPath(*chosen);

    const std::filesystem::path target(*chosen);
    // The text goes to a temporary file beside the target, which then takes the target's place, so
    // a failed write does not leave a half-written backup under the chosen name.
    if (auto written = fileio::replaceViaTemp(fileio::tempNameBeside(target), target, *envelope, 0600);
        !written)
        return failed("파일 저장에 실패했습니다: " + written.error().message);
    return succeeded("학생 " + std::to_string(roster.size()) + "명 정보를 암호화하여 저장했습니다.");
}

PersonalSimpleResult ImportStudentsFromFile(App& app) {
    // Both checks come before the dialog, so the teacher is not asked for a file that could not be
    // restored.
    if (app.store() == nullptr) return failed("로컬 DB가 연결되지 않았습니다.");
    if (app.ctx == nullptr) return failed("파일 열기 다이얼로그 오류");
    const std::optional<std::string> chosen = app.ctx->openFileDialog(backupDialog("학생 정보 백업 불러오기"));
    if (!chosen || chosen->empty()) return {};
    app.rememberChosenPath(*chosen);

    auto content = fileio::readFile(*chosen);
    if (!content) return failed("파일을 읽을 수 없습니다.");
    auto list = readStudentBackupEnvelope(*content);
    if (!list) return failed(list.error().message);
    // An empty backup stops here and leaves the present roster alone; passing it on would delete
    // every row.
    if (list->empty()) return succeeded("백업에 학생 정보가 없습니다.");
    if (auto restored = restoreLocalStudents(app, *list); !restored) return failed(restored.error().message);
    return succeeded("학생 " + std::to_string(list->size()) + "명 정보를 복구했습니다.");
}

void registerStudentBackupFileOps(OpRegistry& ops, App& app) {
    ops.add("ExportStudentsToFile", [&app] { return ExportStudentsToFile(app); });
    ops.add("ImportStudentsFromFile", [&app] { return ImportStudentsFromFile(app); });
}

}  // namespace mv
