/*
 * Tests the adding, listing and removing of a teacher's classes on the store the fixture opens.
 * The tests write through InsertTeacherClass and DeleteTeacherClass, then look at the result from
 * two sides: listed() parses the JSON that GetTeacherClasses returns, and audit() reads the log
 * table by SQL. Both depend on the id being school year, grade and class number joined by
 * underscores, such as 2025_5_3. The last test uses a bare App to check the errors given when no
 * store is open.
 */
#include "records/classes/teacher_classes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "records/records_fixture.hpp"

namespace mv {
namespace {

using nlohmann::json;
using test::RecordsTest;

class TeacherClasses : public RecordsTest {
protected:
    // On failure the text falls back to "null", which parses to a JSON null, so the caller's
    // comparison fails normally instead of the parser throwing.
    json listed() {
        auto text = GetTeacherClasses(app);
        EXPECT_TRUE(text) << text.error().message;
        return json::parse(text.value_or("null"));
    }

    // (action, resource id, detail) of every audit entry, oldest first.
    std::vector<std::vector<std::string>> audit() {
        std::vector<std::vector<std::string>> out;
        auto rows = db().prepare("SELECT action, resource_type, resource_id, detail FROM local_activity_log ORDER BY id");
        EXPECT_TRUE(rows);
        // A failed step ends the loop just like the last row does, so a read error shows up as a
        // list that is too short.
        while (rows->step().value_or(false))
            out.push_back({rows->text(0), rows->text(1), rows->text(2), rows->text(3)});
        return out;
    }
};

TEST_F(TeacherClasses, TheSameClassAddedTwiceKeepsOneRowWithTheLastRoleAndTwoAuditEntries) {
    ASSERT_TRUE(InsertTeacherClass(app, R"({"grade":3,"class_num":2,"role":"homeroom","school_year":0,"label":""})"));
    ASSERT_TRUE(InsertTeacherClass(app, R"({"grade":3,"class_num":2,"role":"subject","school_year":0,"label":"과학"})"));

    EXPECT_EQ(listed(), json::parse(R"([{"class_num":2,"grade":3,"id":"0_3_2","label":"과학","role":"subject",
                                         "school_year":0}])"));
    // The listing keeps the last role, while the log keeps the role of each call, so the replaced
    // "homeroom" can still be found here.
    EXPECT_EQ(audit(), (std::vector<std::vector<std::string>>{{"class.add", "class", "0_3_2", "3학년 2반 (homeroom)"},
                                                               {"class.add", "class", "0_3_2", "3학년 2반 (subject)"}}));
}

TEST_F(TeacherClasses, ReadsTheObjectAsTheRegistryNeedsIt) {
    struct Case {
        const char* name;
        const char* input;
        const char* error;  // nullptr: accepted
        const char* id;
        const char* role;
    };
    // Numbers are cut toward zero before they are checked: 2.9 becomes grade 2 and is accepted,
    // while 0.5 becomes class 0 and is refused like a missing one.
    const Case cases[] = {
        {"a grade of 2.9 is cut to 2", R"({"grade":2.9,"class_num":1})", nullptr, "0_2_1", "homeroom"},
        {"an unknown role is homeroom", R"({"grade":1,"class_num":4,"role":"teacher"})", nullptr, "0_1_4", "homeroom"},
        {"a school year is part of the id", R"({"grade":5,"class_num":3,"school_year":2025.7})", nullptr, "2025_5_3",
         "homeroom"},
        {"a grade given as text", R"({"grade":"3","class_num":2})", "grade/class_num required", nullptr, nullptr},
        {"class number zero", R"({"grade":3,"class_num":0.5})", "grade/class_num required", nullptr, nullptr},
        {"a negative grade", R"({"grade":-1,"class_num":2})", "grade/class_num required", nullptr, nullptr},
        {"a grade no integer holds", R"({"grade":1e300,"class_num":2})", "grade/class_num required", nullptr, nullptr},
        {"not an object", R"([3,2])", "grade/class_num required", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const Status inserted = InsertTeacherClass(app, c.input);
        if (c.error != nullptr) {
            ASSERT_FALSE(inserted) << c.name;
            EXPECT_EQ(inserted.error().message, c.error) << c.name;
            // A refused case has null for id and role, which must not reach the comparison below.
            continue;
        }
        ASSERT_TRUE(inserted) << c.name << ": " << inserted.error().message;
        bool found = false;
        // The accepted cases pile up in one store, so the entry is looked up by its id rather than
        // by position.
        for (const auto& entry : listed())
            if (entry["id"] == c.id) found = entry["role"] == c.role;
        EXPECT_TRUE(found) << c.name;
    }
    const Status broken = InsertTeacherClass(app, "{grade:");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message.find("parse"), std::string::npos) << broken.error().message;
}

TEST_F(TeacherClasses, ListsNewerSchoolYearsFirstThenByGradeAndClass) {
    // The input order differs from the expected one, so insertion order cannot pass. A missing
    // school_year counts as 0 and sorts after 2025.
    for (const char* input : {R"({"grade":3,"class_num":2})", R"({"grade":1,"class_num":5})",
                              R"({"grade":1,"class_num":2,"school_year":2025})", R"({"grade":3,"class_num":1})"})
        ASSERT_TRUE(InsertTeacherClass(app, input));
    std::vector<std::string> ids;
    for (const auto& entry : listed()) ids.push_back(entry["id"]);
    EXPECT_EQ(ids, (std::vector<std::string>{"2025_1_2", "0_1_5", "0_3_1", "0_3_2"}));
}

TEST_F(TeacherClasses, DeletingAnyIdIsAuditedAndLeavesStudentsAlone) {
    addStudent("s1", 1, "김하나");
    ASSERT_TRUE(InsertTeacherClass(app, R"({"grade":3,"class_num":1})"));
    ASSERT_TRUE(DeleteTeacherClass(app, "0_3_1"));
    // This class was never added, yet the delete succeeds and is logged like the one before it.
    ASSERT_TRUE(DeleteTeacherClass(app, "0_9_9"));
    EXPECT_EQ(listed(), json::array());
    EXPECT_EQ(count("local_students"), 1);
    const auto entries = audit();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1], (std::vector<std::string>{"class.remove", "class", "0_3_1", ""}));
    EXPECT_EQ(entries[2], (std::vector<std::string>{"class.remove", "class", "0_9_9", ""}));
}

TEST(TeacherClassesWithoutStore, EveryOperationSaysTheStoreIsNotOpen) {
    App app;
    EXPECT_EQ(InsertTeacherClass(app, R"({"grade":1,"class_num":1})").error().message, "local DB uninitialized");
    EXPECT_EQ(GetTeacherClasses(app).error().message, "local DB uninitialized");
    EXPECT_EQ(DeleteTeacherClass(app, "0_1_1").error().message, "local DB uninitialized");
}

}  // namespace
}  // namespace mv
