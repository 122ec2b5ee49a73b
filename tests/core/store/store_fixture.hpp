// A temporary home with a field key and an open main store, for the tests of the local store.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/startup/app.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "securecrypto/securecrypto.hpp"
#include "support/temp_home.hpp"
#include "util/sqlite.hpp"

namespace mv::test {

// Runs the test inside `dir`, so the store's seed lookup relative to the working folder sees only
// what the test puts there.
class WorkingDir {
public:
    explicit WorkingDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::filesystem::path saved_;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(securecrypto::InitKey());
        openStore();
    }

    void openStore() {
        auto opened = initSecureDB(app);
        ASSERT_TRUE(opened) << opened.error().message;
        addLocalUsersSchoolCodeColumn(app);
        ASSERT_TRUE(ensureSettingsTable(app));
    }

    Database& db() { return *app.secureDB; }

    std::int64_t count(const std::string& table) {
        // Table names come from the tests' own fixed lists, never from outside input.
        return db().scalar<std::int64_t>("SELECT COUNT(*) FROM " + table).value().value_or(-1);
    }

    void addStudent(const std::string& id, const std::string& name, const std::string& phone = "") {
        ASSERT_TRUE(
            db().run("INSERT INTO local_students (id, student_number, name, grade, class_num, parent_phone) "
                     "VALUES (?, 1, ?, 3, 2, ?)",
                     id, name, phone));
    }

    std::filesystem::path mainFile() const { return home.config() / "Marovinta" / "secure_local.db"; }
    std::filesystem::path replicaFile() const {
        return home.home() / ".marovinta" / "secure_local_backup.db";
    }

    TempHome home;
    WorkingDir cwd{home.root()};
    App app;
};

}  // namespace mv::test
