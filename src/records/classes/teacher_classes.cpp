/*
 * Keeps a table of classes keyed by grade, class number and school year: JSON comes in, is reduced
 * to plain numbers and two texts, and goes out again as a JSON array. Each call asks for the store
 * anew and ends with an error while it is not open. Adding and removing write to the activity log
 * after the database has accepted the statement, so a failed one leaves no log entry.
 */
#include "records/classes/teacher_classes.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/store/activity_log.hpp"
#include "core/startup/app.hpp"
#include "records/record_store.hpp"
#include "util/json_read.hpp"
#include "util/sqlite.hpp"

namespace mv {

namespace {

using nlohmann::json;

// A JSON number cut toward zero; anything else, and a number no int can hold, counts as 0.
int wholeNumber(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return 0;
    // Unsigned comes first because the library's is_number_integer is true for unsigned values
    // too, and reading one above the signed range as long long would wrap to a negative number.
    if (it->is_number_unsigned()) {
        const auto value = it->get<unsigned long long>();
        return value > static_cast<unsigned long long>(std::numeric_limits<int>::max()) ? 0 : static_cast<int>(value);
    }
    if (it->is_number_integer()) {
        const auto value = it->get<long long>();
        if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) return 0;
        return static_cast<int>(value);
    }
    // Cutting comes before the range test, so 3.9 gives 3 and 2147483647.5 still fits, while 0.4
    // becomes 0 and is later refused as a grade.
    const double value = std::trunc(it->get<double>());
    if (!std::isfinite(value) || value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int>(value);
}

std::string textField(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Status InsertTeacherClass(App& app, std::string_view text) {
    Database* db = app.store();
    if (db == nullptr) return fail(kTeacherClassesStoreNotOpen);
    const json parsed = MV_TRY(readJson(text));
    // Valid JSON that is not an object is read as an empty one; both numbers then come out as 0
    // and the call ends with the same error as for missing fields.
    const json object = parsed.is_object() ? parsed : json::object();
    const int grade = wholeNumber(object, "grade");
    const int classNum = wholeNumber(object, "class_num");
    const int schoolYear = wholeNumber(object, "school_year");
    const std::string role = textField(object, "role") == "subject" ? "subject" : "homeroom";
    const std::string label = textField(object, "label");
    if (grade <= 0 || classNum <= 0) return fail("grade/class_num required");

    // Three ints of at most 11 characters, two underscores and the end mark fit in 48. Grade 3,
    // class 2 of 2026 gives "2026_3_2".
    char id[48];
    std::snprintf(id, sizeof id, "%d_%d_%d", schoolYear, grade, classNum);
    MV_TRY_STATUS(db->run("INSERT INTO local_teacher_classes (id, grade, class_num, role, school_year, label) "
                          "VALUES (?, ?, ?, ?, ?, ?) "
                          "ON CONFLICT(grade, class_num, school_year) DO UPDATE SET role = excluded.role, "
                          "label = excluded.label",
                          std::string(id), grade, classNum, role, schoolYear, label));
    char detail[96];
    std::snprintf(detail, sizeof detail, "%d학년 %d반 (%s)", grade, classNum, role.c_str());
    logActivity(app, "class.add", "class", id, detail);
    return {};
}

Result<std::string> GetTeacherClasses(App& app) {
    Database* db = app.store();
    if (db == nullptr) return fail(kTeacherClassesStoreNotOpen);
    auto statement = MV_TRY(db->prepare("SELECT id, grade, class_num, role, school_year, label "
                                        "FROM local_teacher_classes "
                                        "ORDER BY school_year DESC, grade ASC, class_num ASC"));
    json list = json::array();
    records::eachRow(statement, [&](Statement& row) {
        // A row lacking one of these columns is left out of the list; only the label may be NULL
        // and then reads as empty text.
        for (int column : {0, 1, 2, 3, 4})
            if (row.isNull(column)) return;
        list.push_back({{"class_num", row.int64(2)},
                        {"grade", row.int64(1)},
                        {"id", row.text(0)},
                        {"label", row.isNull(5) ? std::string() : row.text(5)},
                        {"role", row.text(3)},
                        {"school_year", row.int64(4)}});
    });
    return list.dump();
}

Status DeleteTeacherClass(App& app, std::string_view id) {
    Database* db = app.store();
    if (db == nullptr) return fail(kTeacherClassesStoreNotOpen);
    MV_TRY_STATUS(db->run("DELETE FROM local_teacher_classes WHERE id = ?", id));
    logActivity(app, "class.remove", "class", id, "");
    return {};
}

}  // namespace mv
