/*
 * Keeps attendance rows in the local_attendance table, with date, absence type and remark
 * encrypted and the ids, day counts and paper flags in plain columns. The SQL never filters on an
 * encrypted column: readers fetch rows through readAttendance, which decrypts each date and lets a
 * predicate choose, and SaveAttendanceRecord scans one student's rows the same way. Edits to a
 * list of ids share updateEach, so they apply to the whole list or not at all. When app.store() is
 * null, readers return an empty list and writers fail with kAttendanceStoreNotOpen.
 */
#include "records/attendance/attendance.hpp"

#include <cstdio>
#include <optional>

#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/sqlite.hpp"
#include "util/uuid.hpp"

namespace mv {

namespace {

// Compared byte for byte with the caller's absence type, and also stored as the remark when such
// an absence is saved without one.
constexpr std::string_view kOffCampus = "교외체험학습";

// Rows come in rowid order, the order in which they were stored, so the same rows always read alike.
#define MV_ATTENDANCE_SELECT                                                                                  \
    "SELECT id, student_id, date, absence_type, remark, counted_days, has_app, has_report, has_abs_report, " \
    MV_RFC3339("created_at") " FROM local_attendance "

// Reads every row (of one student when `studentId` is given) and keeps those whose decrypted date `keep`
// accepts. A row with a NULL where the record needs a value cannot be read and is skipped; a missing
// remark, day count or flag takes its default.
template <class Keep>
std::vector<AttendanceRecord> readAttendance(Database& db, const std::optional<std::string_view>& studentId,
                                             Keep&& keep) {
    std::vector<AttendanceRecord> out;
    // Both forms share one select list, so the column numbers used below hold for either.
    auto statement = studentId ? db.prepare(MV_ATTENDANCE_SELECT "WHERE student_id = ? ORDER BY rowid", *studentId)
                               : db.prepare(MV_ATTENDANCE_SELECT "ORDER BY rowid");
    if (!statement) return out;
    records::eachRow(*statement, [&](Statement& row) {
        // Numbers follow the select list: id, student_id, date, absence_type and created_at. A
        // column added or moved there must be renumbered here and in the record below.
        for (int column : {0, 1, 2, 3, 9})
            if (row.isNull(column)) return;
        // The date is decrypted first, so a row that `keep` rejects costs one decryption instead
        // of up to three.
        std::string date = securecrypto::Decrypt(row.text(2));
        if (!keep(date)) return;
        out.push_back({
            .id = row.text(0),
            .student_id = row.text(1),
            .date = std::move(date),
            .absence_type = securecrypto::Decrypt(row.text(3)),
            .remark = row.isNull(4) ? std::string() : securecrypto::Decrypt(row.text(4)),
            .counted_days = row.isNull(5) ? 1.0 : row.real(5),
            .has_app = !row.isNull(6) && row.int64(6) != 0,
            .has_report = !row.isNull(7) && row.int64(7) != 0,
            .has_abs_report = !row.isNull(8) && row.int64(8) != 0,
            .created_at = row.text(9),
        });
    });
    return out;
}
#undef MV_ATTENDANCE_SELECT

// One prepared update by id run over `ids` in one transaction; the first failure rolls everything back.
// `bindValue` binds parameter 1 of `sql`; the id is parameter 2.
template <class Bind>
Status updateEach(App& app, const std::vector<std::string>& ids, const std::string& sql, Bind&& bindValue) {
    Database* db = app.store();
    if (db == nullptr) return fail(kAttendanceStoreNotOpen);
    // An empty list succeeds without opening a transaction.
    if (ids.empty()) return {};
    return db->withTransaction([&](Connection& connection) -> Status {
        Statement update = MV_TRY(connection.prepare(sql));
        for (const auto& id : ids) {
            // The statement is prepared once and must be reset before it can be bound and run
            // again. Both parameters are bound on each pass, so nothing depends on bindings
            // outliving the reset.
            MV_TRY_STATUS(update.reset());
            MV_TRY_STATUS(bindValue(update));
            MV_TRY_STATUS(update.bind(2, id));
            MV_TRY_STATUS(update.run());
        }
        return {};
    });
}

// The flag column of a paper kind; only these three names can reach a statement.
const char* docColumn(std::string_view docType) {
    // SQL cannot take a column name as a bound parameter, so the name is spliced into the
    // statement text and must come from these literals. Any other kind gives nullptr, which the
    // caller has to check before building the text.
    if (docType == "app") return "has_app";
    if (docType == "report") return "has_report";
    if (docType == "abs_report") return "has_abs_report";
    return nullptr;
}

}  // namespace

// Saves one day for one student: inserts a row when no stored date matches, otherwise updates the
// first match. What an update touches depends on whether the absence type changed.
Status SaveAttendanceRecord(App& app, std::string_view studentId, std::string_view date, std::string_view absenceType,
                            std::string_view remark) {
    Database* db = app.store();
    if (db == nullptr) return fail(kAttendanceStoreNotOpen);
    const std::string reason = absenceType == kOffCampus && remark.empty() ? std::string(kOffCampus) : std::string(remark);
    // Sealed before the transaction opens, so an encryption failure here returns with the table
    // untouched.
    const std::string sealedType = MV_TRY(securecrypto::Encrypt(absenceType));
    const std::string sealedReason = MV_TRY(securecrypto::Encrypt(reason));
    // Looking for the day and writing run in one transaction, so two saves of one day cannot both insert.
    Status written = db->withTransaction([&](Connection& connection) -> Status {
        Statement rows =
            MV_TRY(connection.prepare("SELECT id, date, absence_type FROM local_attendance WHERE student_id = ? "
                                      "ORDER BY rowid",
                                      studentId));
        std::string existingId;
        std::string existingType;
        while (MV_TRY(rows.step())) {
            // The date is compared after decryption, which is why the query narrows by student
            // only. The first match in rowid order wins; a later row for the same day is left
            // alone.
            if (rows.isNull(0) || rows.isNull(1) || securecrypto::Decrypt(rows.text(1)) != date) continue;
            existingId = rows.text(0);
            existingType = rows.isNull(2) ? std::string() : securecrypto::Decrypt(rows.text(2));
            break;
        }
        // An empty id stands for "no row found".
        if (existingId.empty()) {
            const std::string sealedDate = MV_TRY(securecrypto::Encrypt(date));
            MV_TRY_STATUS(connection.run("INSERT INTO local_attendance (id, student_id, date, absence_type, remark, "
                                         "counted_days, has_app, has_report, has_abs_report) "
                                         "VALUES (?, ?, ?, ?, ?, 1.0, 0, 0, 0)",
                                         newUuidV4(), studentId, sealedDate, sealedType, sealedReason));
        } else if (existingType != absenceType) {
            // A new type replaces the remark as well, even with an empty one, since the old text
            // described another kind of absence. The paper flags keep their values.
            MV_TRY_STATUS(connection.run("UPDATE local_attendance SET absence_type = ?, remark = ?, counted_days = 1.0, "
                                         "created_at = CURRENT_TIMESTAMP WHERE id = ?",
                                         sealedType, sealedReason, existingId));
        } else {
            // With the type unchanged the stored remark stays and the `remark` argument is not
            // used. The day count still returns to 1.0, replacing a share set by
            // SaveAttendanceDays.
            MV_TRY_STATUS(connection.run("UPDATE local_attendance SET absence_type = ?, counted_days = 1.0, "
                                         "created_at = CURRENT_TIMESTAMP WHERE id = ?",
                                         sealedType, existingId));
        }
        return {};
    });
    if (!written) {
        std::printf("SaveAttendanceRecord Exec error: %s\n", written.error().message.c_str());
        std::fflush(stdout);
    }
    return written;
}

// Matches by text, so "2024-03" selects that March and an empty prefix selects every readable row.
std::vector<AttendanceRecord> GetMonthAttendanceRecords(App& app, std::string_view monthPrefix) {
    Database* db = app.store();
    if (db == nullptr) return {};
    return readAttendance(*db, std::nullopt,
                          [monthPrefix](const std::string& date) { return date.starts_with(monthPrefix); });
}

// Dates are compared as text, which follows the calendar only for zero-padded year-month-day
// strings. Year 2024 spans "2024-03-01" to "2025-02-29", both ends included: "2025-02-28" is kept
// and "2025-03-01" is not.
std::vector<AttendanceRecord> schoolYearRows(App& app, int year, std::optional<std::string_view> studentId) {
    Database* db = app.store();
    if (db == nullptr) return {};
    // "-02-29" also closes a common year's February: no real date of it sorts above that text.
    char first[32];
    char last[32];
    std::snprintf(first, sizeof first, "%04d-03-01", year);
    // Widened before adding one, so the largest int year does not overflow.
    std::snprintf(last, sizeof last, "%04lld-02-29", static_cast<long long>(year) + 1);
    const std::string_view from = first, to = last;
    return readAttendance(*db, studentId, [&](const std::string& date) { return date >= from && date <= to; });
}

std::vector<AttendanceRecord> GetSchoolYearRecords(App& app, int year) { return schoolYearRows(app, year, {}); }

// Rewrites an event as one new row per date. The rows get fresh ids, so the old ones no longer
// name anything after success.
Status ReplaceAttendanceEvent(App& app, const std::vector<std::string>& oldIds, std::string_view studentId,
                              const std::vector<std::string>& dates, std::string_view absenceType,
                              std::string_view remark, double totalDays, bool hasApp, bool hasReport,
                              bool hasAbsReport) {
    Database* db = app.store();
    if (db == nullptr) return fail(kAttendanceStoreNotOpen);
    const std::string sealedType = MV_TRY(securecrypto::Encrypt(absenceType));
    const std::string sealedReason = MV_TRY(securecrypto::Encrypt(remark));
    // Three days over two dates store 1.5 on each. With no dates the division is skipped and the
    // call only deletes.
    const double share = dates.empty() ? 0.0 : totalDays / static_cast<double>(dates.size());
    // Every deletion and insertion must succeed, or the event stays exactly as it was.
    return db->withTransaction([&](Connection& connection) -> Status {
        Statement remove = MV_TRY(connection.prepare("DELETE FROM local_attendance WHERE id = ?"));
        Statement insert = MV_TRY(connection.prepare(
            "INSERT INTO local_attendance (id, student_id, date, absence_type, remark, counted_days, has_app, "
            "has_report, has_abs_report) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        for (const auto& id : oldIds) {
            MV_TRY_STATUS(remove.reset());
            MV_TRY_STATUS(remove.bind(1, id));
            MV_TRY_STATUS(remove.run());
        }
        for (const auto& date : dates) {
            // A failure here leaves the lambda with an error, which also undoes the deletions
            // above.
            const std::string sealedDate = MV_TRY(securecrypto::Encrypt(date));
            MV_TRY_STATUS(insert.reset());
            MV_TRY_STATUS(insert.bindAll(newUuidV4(), studentId, sealedDate, sealedType, sealedReason, share,
                                         hasApp ? 1 : 0, hasReport ? 1 : 0, hasAbsReport ? 1 : 0));
            MV_TRY_STATUS(insert.run());
        }
        return {};
    });
}

Status DeleteAttendanceRecord(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(kAttendanceStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_attendance WHERE id = ?", id));
    return {};
}

// The remark is sealed once and the same sealed text goes into every listed row.
Status SaveAttendanceRemarks(App& app, const std::vector<std::string>& ids, std::string_view remark) {
    if (app.store() == nullptr) return fail(kAttendanceStoreNotOpen);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(remark));
    return updateEach(app, ids, "UPDATE local_attendance SET remark = ? WHERE id = ?",
                      [&](Statement& update) { return update.bind(1, sealed); });
}

Status SaveAttendanceDays(App& app, const std::vector<std::string>& ids, double totalDays) {
    // One day over two ids stores 0.5 on each. The shares add up to totalDays only when the ids
    // are distinct and each names a row.
    const double share = ids.empty() ? 0.0 : totalDays / static_cast<double>(ids.size());
    return updateEach(app, ids, "UPDATE local_attendance SET counted_days = ? WHERE id = ?",
                      [&](Statement& update) { return update.bind(1, share); });
}

// Changes the type alone; unlike SaveAttendanceRecord, it leaves remark, day count and created_at
// as they are.
Status SaveAttendanceType(App& app, const std::vector<std::string>& ids, std::string_view absenceType) {
    if (app.store() == nullptr) return fail(kAttendanceStoreNotOpen);
    const std::string sealed = MV_TRY(securecrypto::Encrypt(absenceType));
    return updateEach(app, ids, "UPDATE local_attendance SET absence_type = ? WHERE id = ?",
                      [&](Statement& update) { return update.bind(1, sealed); });
}

Status SaveAttendanceDocs(App& app, const std::vector<std::string>& ids, std::string_view docType, bool value) {
    if (app.store() == nullptr) return fail(kAttendanceStoreNotOpen);
    // Checked before the paper kind, so an empty list succeeds whatever `docType` says.
    if (ids.empty()) return {};
    const char* column = docColumn(docType);
    if (column == nullptr) return fail("invalid doc type");
    return updateEach(app, ids, std::string("UPDATE local_attendance SET ") + column + " = ? WHERE id = ?",
                      [&](Statement& update) { return update.bind(1, value ? 1 : 0); });
}

}  // namespace mv
