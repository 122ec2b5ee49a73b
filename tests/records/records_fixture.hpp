// A store with a key and roster rows put in directly, for the tests of the student records.
#pragma once

#include <string>

#include "core/store/store_fixture.hpp"

namespace mv::test {

class RecordsTest : public StoreTest {
protected:
    void addStudent(const std::string& id, int number, const std::string& name, int classNum = 1,
                    bool active = true) {
        ASSERT_TRUE(db().run("INSERT INTO local_students (id, student_number, name, grade, class_num, is_active) "
                             "VALUES (?, ?, ?, 3, ?, ?)",
                             id, number, name, classNum, active ? 1 : 0));
    }

    std::string stored(const std::string& sql, const std::string& key) {
        return db().scalar<std::string>(sql, key).value().value_or("<no row>");
    }
};

}  // namespace mv::test
