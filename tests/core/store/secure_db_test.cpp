/*
 * Exercises the whole life of the local database: creation, upgrade, replication, restore, wipe
 * and file permissions. Most tests follow one pattern: put the files or rows into some state,
 * close the store by resetting app.secureDB, call openStore so that the start-up steps run again,
 * then look at the result. The main file and its replica live in different folders, and start-up
 * may fill the main file from the replica, so a test that wants a store of its own must first move
 * the replica away. Closing before touching files matters, because an open store still holds its
 * log beside the main file.
 */
#include "core/store/secure_db.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/store/store_fixture.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/file_io.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using test::StoreTest;

// Lists the schema objects of one type, "table" or "index". SQLite's own objects, such as the
// automatic indexes behind primary keys, have names starting with sqlite_ and are left out, so the
// sets hold just what the schema asked for.
std::set<std::string> namesOf(Database& db, const char* type) {
    std::set<std::string> names;
    auto rows =
        db.prepare("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'", type);
    EXPECT_TRUE(rows);
    while (rows->step().value()) names.insert(rows->text(0));
    return names;
}

// Names in `dir` that start with `prefix`.
std::set<std::string> fileNames(const fs::path& dir, const std::string& prefix) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix)) names.insert(name);
    }
    return names;
}

std::set<std::string> columnsOf(Database& db, const std::string& table) {
    std::set<std::string> names;
    auto rows = db.prepare("SELECT name FROM pragma_table_info(?)", table);
    while (rows->step().value()) names.insert(rows->text(0));
    return names;
}

// Opens a store file on its own, as another program would.
std::int64_t studentsIn(const fs::path& file) {
    OpenOptions options;
    // Without the create flag a missing file is an error and gives -1; with it, SQLite would make
    // an empty database at the path being examined.
    options.flags = SQLITE_OPEN_READWRITE;
    auto c = Connection::open(file, options);
    if (!c) return -1;
    // The first value_or turns a failed query, such as one on a file without the table, into an
    // empty optional, and the second turns that into -1. A count of 0 thus means that the table
    // exists and is empty.
    return (*c)
        ->scalar<std::int64_t>("SELECT COUNT(*) FROM local_students")
        .value_or(std::nullopt)
        .value_or(-1);
}

// Every table the wipe empties, and every table it must leave alone.
const std::vector<std::string> kWiped = {"local_attendance",
                                         "local_opinions",
                                         "local_opinion_histories",
                                         "local_ai_logs",
                                         "local_todos",
                                         "local_counseling",
                                         "local_curriculum",
                                         "local_curriculum_versions",
                                         "local_curriculum_standards",
                                         "local_curriculum_achievement_levels",
                                         "local_users",
                                         "local_pinbays",
                                         "local_knowledge",
                                         "ravaru_drafts",
                                         "local_ravaru_drafts_v2",
                                         "local_teacher_assets",
                                         "offline_registrations",
                                         "local_offline_actions",
                                         "local_students",
                                         "local_teacher_classes",
                                         "local_activity_log",
                                         "local_subject_templates",
                                         "local_subject_results",
                                         "local_students_backup"};
// Together with kWiped and app_settings this must name the whole schema. A new table has to be put
// in one of the two lists, or the first-start test fails; that forces a decision on whether the
// wipe covers it.
const std::vector<std::string> kKept = {
    "local_perf_plans",    "local_student_roles",      "local_neis_drafts", "local_record_items",
    "local_school_events", "local_student_activities", "local_templates"};

TEST_F(StoreTest, FirstStartCreatesEveryTableIndexAndLaterColumn) {
    std::set<std::string> expectedTables(kWiped.begin(), kWiped.end());
    expectedTables.insert(kKept.begin(), kKept.end());
    expectedTables.insert("app_settings");  // made by the settings step, not the schema text
    // 24 wiped tables, 7 kept ones and app_settings make 32. A name repeated within a list or
    // present in both would shrink the set and show up here.
    EXPECT_EQ(expectedTables.size(), 32u);
    EXPECT_EQ(namesOf(db(), "table"), expectedTables);
    EXPECT_EQ(namesOf(db(), "index"),
              (std::set<std::string>{"idx_student_date", "idx_lsb_batch", "idx_student_roles",
                                     "idx_neis_draft", "idx_record_items", "idx_student_activities",
                                     "idx_teacher_class", "idx_activity_created", "idx_subject_tmpl",
                                     "idx_subject_res", "idx_template_hash"}));

    // These columns were added to the tables after their first form, so a new store must have them
    // as well as an upgraded one.
    const auto attendance = columnsOf(db(), "local_attendance");
    for (const char* c : {"counted_days", "has_app", "has_report", "has_abs_report"})
        EXPECT_TRUE(attendance.contains(c)) << c;
    EXPECT_TRUE(columnsOf(db(), "local_curriculum").contains("period"));
    EXPECT_TRUE(columnsOf(db(), "local_students").contains("parent_consent_code"));
    EXPECT_TRUE(columnsOf(db(), "local_todos").contains("checklist"));
    EXPECT_TRUE(columnsOf(db(), "local_users").contains("school_code"));

    EXPECT_EQ(db().scalar<std::string>("PRAGMA journal_mode").value(), "wal");
}

TEST_F(StoreTest, SecondStartKeepsDataAndSchema) {
    addStudent("s1", "김하나");
    // Resetting closes the store, and openStore then goes through the whole start-up again on the
    // same file.
    app.secureDB.reset();
    openStore();
    EXPECT_EQ(count("local_students"), 1);
    EXPECT_EQ(namesOf(db(), "table").size(), 32u);
}

TEST_F(StoreTest, OlderStoreGetsTheLaterColumns) {
    app.secureDB.reset();
    fs::remove(mainFile());
    {
        // Builds a store by hand with an early form of one table and a row already in it. Its
        // user_version is still 0, so the next start runs the schema statements against it.
        auto old = Database::open(mainFile(), OpenOptions{}).value();
        ASSERT_TRUE(old->exec("CREATE TABLE local_attendance (id TEXT PRIMARY KEY, student_id TEXT NOT NULL, "
                              "date TEXT NOT NULL, absence_type TEXT NOT NULL, remark TEXT DEFAULT '', "
                              "created_at DATETIME DEFAULT CURRENT_TIMESTAMP);"
                              "INSERT INTO local_attendance (id, student_id, date, absence_type) VALUES "
                              "('a', 's', 'd', 't');"));
    }
    openStore();
    // In SQL, joining with NULL gives NULL, so this text proves that the old row got real defaults
    // in both columns. The "1.0" also shows that counted_days is held as a floating-point number
    // and not as an integer.
    EXPECT_EQ(db().scalar<std::string>("SELECT counted_days || '/' || has_app FROM local_attendance").value(),
              "1.0/0");
}

// The database keeps a mark in user_version that tells which schema statements were last applied.
// A start compares it with the current mark and skips the statements when they are equal, so
// dropping a table shows whether they ran.
TEST_F(StoreTest, SchemaStatementsRunOnlyWhenTheStoredMarkDiffers) {
    // The mark is read from a store that has just been opened, so the test needs no change when
    // the schema does. It must not be 0, the value SQLite gives a database that was never marked.
    const auto mark = db().scalar<std::int64_t>("PRAGMA user_version").value().value_or(0);
    ASSERT_NE(mark, 0);
    struct Case {
        const char* name;
        std::int64_t storedMark;
        bool tableBack;
    };
    // A table missing behind the current mark stays missing: the statements were skipped. Behind any other
    // mark (another build, a restored copy, a store from before marks) they run and bring it back.
    for (const auto& c : {Case{"current mark", mark, false}, Case{"another build's mark", mark ^ 2, true},
                          Case{"no mark", 0, true}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(db().exec("DROP TABLE local_todos; PRAGMA user_version = " + std::to_string(c.storedMark)));
        app.secureDB.reset();
        openStore();
        EXPECT_EQ(namesOf(db(), "table").contains("local_todos"), c.tableBack);
        if (c.tableBack) {
            // Running the statements also writes the current mark back; otherwise every later
            // start would run them again.
            EXPECT_EQ(db().scalar<std::int64_t>("PRAGMA user_version").value(), mark);
        }
        // The first case leaves the table missing behind a current mark. Setting the mark to 0
        // makes the reopening bring the table back, without which the next DROP TABLE would fail.
        ASSERT_TRUE(db().exec("PRAGMA user_version = 0"));
        app.secureDB.reset();
        openStore();  // every table back for the next case
    }
}

TEST_F(StoreTest, MigrationEncryptsPlainPhonesTrimmedAndLeavesCipherTextAlone) {
    const std::string sealed = securecrypto::Encrypt("010-9999-0000").value();
    addStudent("plain", "가", "010-1234-5678");
    addStudent("padded", "나", "  010-2222-3333 ");
    addStudent("sealed", "다", sealed);
    addStudent("empty", "라", "");
    // The store already carries the current schema mark at this point, yet the phones are still
    // converted, so this step runs at a start independently of the mark.
    app.secureDB.reset();
    openStore();

    // The first value() unwraps the query's result and the second the optional for a missing row
    // or NULL, so a phone that vanished would not pass for an empty one.
    const auto phoneOf = [&](const char* id) {
        return db()
            .scalar<std::string>("SELECT parent_phone FROM local_students WHERE id = ?", id)
            .value()
            .value();
    };
    EXPECT_NE(phoneOf("plain"), "010-1234-5678");
    EXPECT_EQ(securecrypto::Decrypt(phoneOf("plain")), "010-1234-5678");
    EXPECT_EQ(securecrypto::Decrypt(phoneOf("padded")), "010-2222-3333");
    // The stored text must be the very same. Encrypting it again would give a value that decrypts
    // to cipher text and not to the number.
    EXPECT_EQ(phoneOf("sealed"), sealed);
    EXPECT_EQ(phoneOf("empty"), "");
}

TEST_F(StoreTest, RetiredSeedDocumentsAreRemoved) {
    for (const char* id : {"builtin-tutorial", "builtin-manual", "teacher-doc"}) {
        ASSERT_TRUE(
            db().run("INSERT INTO local_knowledge (id, title, source_type, original_filename, file_url, "
                     "markdown_content, created_at, user_name) VALUES (?, 't', 'file', '', '', '', '', '')",
                     id));
    }
    // The manual also has a file on disk, which must go with its row. The third id has no built-in
    // prefix and stands for a teacher's own document, which must stay.
    const fs::path manual = home.config() / "Marovinta" / "knowledge_files" / "builtin-manual.pdf";
    fs::create_directories(manual.parent_path());
    std::ofstream(manual) << "%PDF";
    app.secureDB.reset();
    openStore();
    EXPECT_EQ(db().scalar<std::string>("SELECT group_concat(id) FROM local_knowledge").value(),
              "teacher-doc");
    EXPECT_FALSE(fs::exists(manual));
}

TEST_F(StoreTest, ReplicaHoldsCommittedDataStillInTheWriteAheadLog) {
    addStudent("s1", "김하나");
    addStudent("s2", "이둘");
    // The store stays open: both rows live in the write-ahead log, not yet in the main file.
    ReplicateToBackup(app);
    // Copying only the main file would miss rows that are still in the log. The count is read
    // through a separate connection to the replica, so it shows what the replica holds by itself.
    EXPECT_EQ(studentsIn(replicaFile()), 2);
    EXPECT_FALSE(fs::exists(replicaFile().string() + "-wal")) << "the replica is one self-contained file";
    OpenOptions check;
    auto c = Connection::open(replicaFile(), check).value();
    EXPECT_EQ(c->scalar<std::string>("PRAGMA integrity_check").value(), "ok");
}

class ReplicaRestore : public StoreTest {
protected:
    // A replica of a store with two students; the main store is then closed and removed.
    void SetUp() override {
        // The base SetUp has to come first, as it provides the open store that the students are
        // added to.
        StoreTest::SetUp();
        addStudent("r1", "복원학생1");
        addStudent("r2", "복원학생2");
        ReplicateToBackup(app);
        app.secureDB.reset();
        ASSERT_EQ(studentsIn(replicaFile()), 2);
        // Kept so that a test can later prove, byte for byte, that a start left the replica alone.
        replicaBytes_ = fileio::readFile(replicaFile()).value();
        removeMain();
    }

    void removeMain() {
        // The log and the shared-memory file belong to the main file and go with it. Removing a
        // file that is not there is no error, so this can be called in any state.
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(mainFile().string() + suffix);
    }

    std::string replicaBytes_;
};

TEST_F(ReplicaRestore, FillsOnlyAnEmptyStore) {
    struct Case {
        const char* name;
        int studentsBefore;  // -1: no main file at all
        std::int64_t studentsAfter;
    };
    // What decides is the number of students and not whether the file exists: a main file with no
    // students is filled from the replica like a missing one, while a single student of its own
    // keeps the replica's two out.
    for (const Case c : {Case{"no main file", -1, 2}, Case{"main without students", 0, 2},
                         Case{"main with a student", 1, 1}}) {
        SCOPED_TRACE(c.name);
        removeMain();
        if (c.studentsBefore >= 0) {
            // Made while the replica is out of the way, so this store is the teacher's own.
            const fs::path aside = home.tmp() / "replica-aside.db";
            // With the replica in place, this openStore would restore it at once and the prepared
            // store would already hold two students.
            fs::rename(replicaFile(), aside);
            openStore();
            if (c.studentsBefore > 0) addStudent("own", "본인학생");
            app.secureDB.reset();
            fs::rename(aside, replicaFile());
        }
        openStore();
        EXPECT_EQ(count("local_students"), c.studentsAfter);
        app.secureDB.reset();
        EXPECT_EQ(fileio::readFile(replicaFile()).value(), replicaBytes_)
            << "start-up never writes the replica";
    }
}

TEST_F(ReplicaRestore, AStoreWithoutStudentsIsKeptAsideWithItsLogBeforeTheRestore) {
    const fs::path aside = home.tmp() / "replica-aside.db";
    fs::rename(replicaFile(), aside);
    openStore();
    // The setting exists only in the main store, so finding it later proves that the store
    // replaced by the restore was kept and not lost.
    ASSERT_TRUE(setAppSetting(app, "written_after_replica", "kept"));
    app.secureDB.reset();
    fs::rename(aside, replicaFile());

    openStore();
    EXPECT_EQ(count("local_students"), 2) << "the replica's roster came back";
    std::vector<fs::path> kept;
    for (const auto& entry : fs::directory_iterator(mainFile().parent_path()))
        if (entry.path().filename().string().starts_with("secure_local.db.before-restore-")) kept.push_back(entry.path());
    ASSERT_FALSE(kept.empty());
    // The time in the name sorts in order, so the oldest copy comes first. A database name is also
    // the beginning of its log's name and sorts before it, so front() is the database and not a
    // file beside it.
    std::ranges::sort(kept);
    const std::string name = kept.front().filename().string();
    // The time cannot be foreseen, so only the length is compared with a sample name of the same
    // form.
    EXPECT_EQ(name.size(), std::string("secure_local.db.before-restore-20261218-061500").size()) << name;
    auto old = Database::open(kept.front(), secureDBOpenOptions()).value();
    EXPECT_EQ(old->scalar<std::string>("SELECT value FROM app_settings WHERE key = 'written_after_replica'")
                  .value()
                  .value_or(""),
              "kept");
}

TEST_F(ReplicaRestore, EmptyReplicaIsNotRestored) {
    // SQLite opens a file of zero bytes as a valid empty database, so the file's presence alone
    // must not count as having a replica.
    fs::resize_file(replicaFile(), 0);
    openStore();
    EXPECT_EQ(count("local_students"), 0);
}

TEST_F(ReplicaRestore, SeedCopyServesWhenThereIsNoReplica) {
    fs::rename(replicaFile(), home.root() / "secure_local.db");  // a seed in the working folder
    openStore();
    EXPECT_EQ(count("local_students"), 2);
}

TEST_F(ReplicaRestore, StaleWriteAheadLogOfTheOldMainFileIsNotReplayedOverTheRestore) {
    // Another store's log, left beside a main file that is gone (the teacher deleted only the .db file).
    const fs::path other = home.tmp() / "other.db";
    {
        OpenOptions options;
        // Turning the automatic checkpoint off keeps the table and its row in the log, so the
        // copied log really holds data that could be replayed.
        options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA wal_autocheckpoint = 0;"};
        auto db = Database::open(other, options).value();
        ASSERT_TRUE(db->exec(
            "CREATE TABLE local_students (id TEXT, student_number INTEGER, name TEXT, grade INTEGER, "
            "class_num INTEGER); INSERT INTO local_students VALUES ('ghost', 9, '유령', 1, 1);"));
        // The copy is taken while the database is still open, because closing the last connection
        // would move the log into the main file and delete it.
        fs::copy_file(other.string() + "-wal", mainFile().string() + "-wal");
    }
    openStore();
    // The inner query fixes the order, which group_concat alone does not promise. A replayed log
    // would show up as the extra id or as a failed integrity check.
    EXPECT_EQ(
        db().scalar<std::string>("SELECT group_concat(id) FROM (SELECT id FROM local_students ORDER BY id)")
            .value(),
        "r1,r2");
    EXPECT_EQ(db().scalar<std::string>("PRAGMA integrity_check").value(), "ok");
}

TEST_F(StoreTest, WipeEmptiesExactlyTheAccountTablesThePersonalSettingsAndTheReplica) {
    // One row in every table of the schema; NOT NULL columns get a value of the right kind.
    for (const std::string& table : namesOf(db(), "table")) {
        // The wipe removes single keys from this table and not all its rows, so it is filled and
        // checked by key further down.
        if (table == "app_settings") continue;
        std::vector<std::string> columns;
        // notnull is quoted because SQLite also knows NOTNULL as an operator.
        auto info =
            db().prepare("SELECT name, \"notnull\", dflt_value FROM pragma_table_info(?)", table).value();
        while (info.step().value()) {
            // Only a column that is NOT NULL and has no default has to be given a value; SQLite
            // fills in the others itself.
            if (info.int64(1) != 0 && info.isNull(2)) columns.push_back(info.text(0));
        }
        std::string sql = "INSERT INTO " + table + " (";
        std::string values;
        for (const auto& column : columns) {
            // values is still empty for the first column, so it decides the comma in both texts
            // and must be extended after sql. Two columns a and b give "(a, b" and "?, ?".
            sql += (values.empty() ? "" : ", ") + column;
            values += values.empty() ? "?" : ", ?";
        }
        // An empty column list is not valid SQL, so a table that needs no values takes the DEFAULT
        // VALUES form.
        auto insert = db().prepare(columns.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                                   : sql + ") VALUES (" + values + ")")
                          .value();
        for (std::size_t i = 0; i < columns.size(); ++i)
            ASSERT_TRUE(insert.bind(static_cast<int>(i + 1), "1"));
        ASSERT_TRUE(insert.run()) << table;
    }
    for (const char* key :
         {"personal_profile", "personal_session", "app_mode", "last_account_email", "lock_timeout"})
        ASSERT_TRUE(setAppSetting(app, key, "v"));
    // From here on the previous account's data exists twice, and the wipe has to reach the second
    // copy too.
    ReplicateToBackup(app);
    ASSERT_TRUE(fs::exists(replicaFile()));
    // What a refresh killed half-way leaves beside the replica: a plain copy and its journal.
    const fs::path leftover = replicaFile().string() + ".tmp-00112233aabbccdd";
    for (const auto& file : {leftover, fs::path(leftover.string() + "-journal")})
        fs::copy_file(replicaFile(), file);

    ASSERT_TRUE(ClearAllLocalData(app));
    // The replica's own name starts with this prefix, as do its temporary copies, so an empty set
    // covers them all.
    EXPECT_EQ(fileNames(replicaFile().parent_path(), "secure_local_backup"), std::set<std::string>{});
    for (const auto& table : kWiped) EXPECT_EQ(count(table), 0) << table;
    for (const auto& table : kKept) EXPECT_EQ(count(table), 1) << table;
    // A removed setting reads as an empty string. The two personal keys go, and the three that
    // follow stay as they were.
    EXPECT_EQ(getAppSetting(app, "personal_profile"), "");
    EXPECT_EQ(getAppSetting(app, "personal_session"), "");
    for (const char* key : {"app_mode", "last_account_email", "lock_timeout"})
        EXPECT_EQ(getAppSetting(app, key), "v") << key;
    EXPECT_FALSE(fs::exists(replicaFile())) << "the next start must not bring the previous account back";

    // And indeed it does not.
    app.secureDB.reset();
    openStore();
    EXPECT_EQ(count("local_students"), 0);
}

TEST_F(StoreTest, StartRemovesTemporaryCopiesLeftByACrashAndNothingElse) {
    addStudent("s1", "김지후");
    ReplicateToBackup(app);
    const fs::path replicaDir = replicaFile().parent_path();
    const fs::path dataDir = mainFile().parent_path();
    // Temporary copies are named after the file they were meant to become, with .tmp- and sixteen
    // hex digits added, and may have a journal beside them. Both folders are covered.
    const std::vector<fs::path> leftovers = {replicaFile().string() + ".tmp-0011223344556677",
                                             replicaFile().string() + ".tmp-0011223344556677-journal",
                                             replicaFile().string() + ".tmp-8899aabbccddeeff",
                                             mainFile().string() + ".tmp-0123456789abcdef"};
    for (const auto& file : leftovers) std::ofstream(file) << "김지후";
    // This name begins like the replica's but lacks the .tmp- part, so it catches a clean-up that
    // matches too widely.
    std::ofstream(replicaDir / "secure_local_backup.db.notes") << "kept";
    std::ofstream(dataDir / "shell_port") << "5300";

    app.secureDB.reset();
    openStore();
    for (const auto& file : leftovers) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_EQ(fileNames(replicaDir, "secure_local_backup"),
              (std::set<std::string>{"secure_local_backup.db", "secure_local_backup.db.notes"}));
    EXPECT_TRUE(fs::exists(dataDir / "shell_port"));
    EXPECT_EQ(count("local_students"), 1);
}

mode_t modeOf(const fs::path& file) {
    // The zeroed struct makes a failed lstat come out as mode 0, which no caller expects. lstat
    // looks at a link itself and not at its target, and the mask keeps the set-id and sticky bits,
    // so a stray one would also fail the comparison.
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

TEST(StoreModes, StoreFilesAreTheOwnersAloneWhatEverTheMaskAndOlderFilesAreNarrowed) {
    test::TempHome home;
    test::WorkingDir cwd(home.root());
    // Under this mask a file made in the ordinary way would be 0644, so the 0600 below must come
    // from the store's code. The mask belongs to the whole process and is therefore put back at
    // the end.
    const mode_t savedMask = ::umask(022);
    const fs::path dataDir = home.config() / "Marovinta";
    const fs::path replicaDir = home.home() / ".marovinta";
    const fs::path mainFile = dataDir / "secure_local.db";
    const fs::path replica = replicaDir / "secure_local_backup.db";
    // The order matters: the first pass creates the folders and files that the second one widens
    // and then expects to be narrowed again.
    for (const bool olderInstall : {false, true}) {
        SCOPED_TRACE(olderInstall ? "files of an older version, 0644 in 0755 folders" : "a new home");
        if (olderInstall) {
            for (const auto& dir : {dataDir, replicaDir}) fs::permissions(dir, fs::perms(0755));
            std::ofstream(mainFile.string() + "-wal");  // a log left by a crash, as the old version made it
            for (const auto& file : {mainFile, fs::path(mainFile.string() + "-wal"), replica})
                fs::permissions(file, fs::perms(0644));
        }
        ASSERT_TRUE(securecrypto::InitKey());
        // The App lives for one pass only, so its store is closed before the next pass changes the
        // files' modes.
        App app;
        ASSERT_TRUE(initSecureDB(app));
        // The row of the first pass is still in the store during the second, hence a different id.
        ASSERT_TRUE(app.secureDB->run(
            "INSERT INTO local_students (id, student_number, name, grade, class_num) VALUES (?, 1, '김지후', 3, 2)",
            olderInstall ? "b" : "a"));
        ReplicateToBackup(app);
        for (const auto& dir : {dataDir, replicaDir}) EXPECT_EQ(modeOf(dir), 0700u) << dir;
        // The modes are read while the store is open, because SQLite normally deletes the log and
        // the shared-memory file when the last connection closes.
        for (const auto& file : {mainFile, fs::path(mainFile.string() + "-wal"),
                                 fs::path(mainFile.string() + "-shm"), replica})
            EXPECT_EQ(modeOf(file), 0600u) << file;
    }
    ::umask(savedMask);
}

// Having no store counts as having nothing to wipe, so the wipe reports success here, unlike
// reading or clearing the activity log, which return an error. The replica call must not create a
// file from nothing.
TEST(StoreNotOpen, WipeAndReplicaDoNothingAndSucceed) {
    test::TempHome home;
    App app;
    EXPECT_TRUE(ClearAllLocalData(app));
    ReplicateToBackup(app);
    EXPECT_FALSE(fs::exists(home.home() / ".marovinta" / "secure_local_backup.db"));
}

}  // namespace
}  // namespace mv
