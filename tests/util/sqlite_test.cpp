/*
 * Exercises the SQLite wrapper on real database files in a temporary folder, one file per test.
 * Statements run either directly on the Database, which takes connections from a pool, or on a
 * single connection inside withTransaction or a lease. Failures come back as values, so the tests
 * check results instead of catching exceptions, except where a callback throws its own. Two tests
 * use several threads to check isolation between transactions and the moment at which the write
 * counter moves.
 */
#include "util/sqlite.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"

namespace mv {
namespace {

// In WAL mode readers and a writer can work at the same time, which the threaded tests depend on.
OpenOptions walOptions() {
    OpenOptions options;
    options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA synchronous = NORMAL;"};
    return options;
}

// The EXPECT checks do not stop the helper, so a failed open is reported here before *db is used.
std::shared_ptr<Database> openWith(const fs::path& file, const char* schema) {
    auto db = Database::open(file, walOptions());
    EXPECT_TRUE(db) << db.error().message;
    EXPECT_TRUE((*db)->exec(schema));
    return *db;
}

// Unwraps twice: the first value() takes the result of the query, the second the optional that is
// empty when there is no row. COUNT always gives a row.
std::int64_t count(Database& db, const char* sql) { return db.scalar<std::int64_t>(sql).value().value(); }

TEST(Sqlite, BindsEveryKindByPositionAndReadsItBack) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "kinds.db", "CREATE TABLE t (a TEXT, b INTEGER, c REAL, d BLOB, e TEXT)");
    // The length is given because a plain literal would end at the NUL. The 10 bytes are 6 for 한글,
    // 1 for the NUL and 3 for 끝.
    const std::string withNul("한글\0끝", 10);
    const std::vector<std::byte> bytes{std::byte{0}, std::byte{0xff}, std::byte{7}};
    // 1 << 40 does not fit in 32 bits, so a binding or a read that narrows the integer would be
    // noticed.
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?, ?, ?, ?)", withNul, std::int64_t{1} << 40, 2.5,
                        BlobRef{bytes}, nullptr));
    // The second row holds the empty kinds: an empty view and an empty blob must stay values,
    // while an empty optional becomes NULL just as nullptr does.
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?, ?, ?, ?)", std::string_view{}, true, 0.0, BlobRef{},
                        std::optional<int>{}));

    // Columns 5 and 6 are typeof(d) and typeof(a). They tell an empty value from NULL, which
    // reading the value alone might not.
    auto rows = db->prepare("SELECT a, b, c, d, e, typeof(d), typeof(a) FROM t ORDER BY rowid");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->step().value());
    EXPECT_EQ(rows->text(0), withNul);
    EXPECT_EQ(rows->int64(1), std::int64_t{1} << 40);
    EXPECT_EQ(rows->real(2), 2.5);
    EXPECT_EQ(rows->blob(3), bytes);
    EXPECT_TRUE(rows->isNull(4));
    ASSERT_TRUE(rows->step().value());
    EXPECT_EQ(rows->text(6), "text") << "an empty text must stay text, not NULL";
    EXPECT_EQ(rows->int64(1), 1);
    EXPECT_EQ(rows->text(5), "blob") << "an empty blob must stay a blob, not NULL";
    EXPECT_TRUE(rows->isNull(4));
    // After the last row, step() succeeds with false; the end of the rows is not an error.
    EXPECT_FALSE(rows->step().value());
}

TEST(Sqlite, ValuesNeverBecomeSql) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "inject.db", "CREATE TABLE t (a TEXT)");
    // Pasted into the SQL text, this would close the string and drop the table. As a bound value
    // it must come back unchanged, and the SELECT also shows that the table still exists.
    const std::string hostile = "x'); DROP TABLE t; --";
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?)", hostile));
    EXPECT_EQ(db->scalar<std::string>("SELECT a FROM t").value(), hostile);
}

TEST(Sqlite, ReportsErrorsAsValues) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "errors.db", "CREATE TABLE t (a TEXT NOT NULL)");
    const auto badSql = db->run("SELEC nothing");
    ASSERT_FALSE(badSql);
    EXPECT_NE(badSql.error().message.find("syntax error"), std::string::npos);
    EXPECT_FALSE(db->run("INSERT INTO t VALUES (?)", nullptr)) << "NOT NULL violation";
    // SQLite creates a missing database file but not a missing folder, so this open must fail.
    EXPECT_FALSE(Database::open(home.tmp() / "missing-folder" / "x.db", walOptions()));
    // No row is a successful result holding an empty optional, distinct from a failed query. It
    // also shows that the refused NULL insert left nothing behind.
    EXPECT_EQ(db->scalar<std::string>("SELECT a FROM t").value(), std::nullopt);
}

TEST(Sqlite, TransactionCommitsOnSuccessAndRollsBackOnFailureOrException) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "tx.db", "CREATE TABLE t (a INTEGER)");
    ASSERT_TRUE(db->withTransaction([](Connection& c) -> Status {
        MV_TRY_STATUS(c.run("INSERT INTO t VALUES (1)"));
        MV_TRY_STATUS(c.run("INSERT INTO t VALUES (2)"));
        return {};
    }));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), 2);

    // The insert of 3 succeeds before the callback fails, so there is something to roll back, and
    // the callback's own error must reach the caller unchanged.
    const auto failed = db->withTransaction([](Connection& c) -> Status {
        MV_TRY_STATUS(c.run("INSERT INTO t VALUES (3)"));
        return fail("stop");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "stop");
    // An exception passes through to the caller, but only after the insert of 4 is undone; the
    // count below must still be 2.
    EXPECT_THROW((void)db->withTransaction([](Connection& c) -> Status {
        (void)c.run("INSERT INTO t VALUES (4)");
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), 2);

    // The connections went back to the pool outside any transaction: a plain write still commits.
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (5)"));
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), 3);
}

TEST(Sqlite, ConcurrentTransactionsNeitherInterleaveNorLoseRows) {
    test::TempHome home;
    auto db =
        openWith(home.tmp() / "concurrent.db", "CREATE TABLE t (thread INTEGER, n INTEGER, pair INTEGER)");
    constexpr int kThreads = 4;
    constexpr int kTransactions = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are already
        // running.
        threads.emplace_back([&, t] {
            for (int n = 0; n < kTransactions; ++n) {
                // Two rows per transaction, read back inside it: another thread's statements landing on
                // this connection in between would show up as a third row or a missing one.
                const auto done = db->withTransaction([&](Connection& c) -> Status {
                    MV_TRY_STATUS(c.run("INSERT INTO t VALUES (?, ?, 0)", t, n));
                    MV_TRY_STATUS(c.run("INSERT INTO t VALUES (?, ?, 1)", t, n));
                    // The thread and n pair is unique to this transaction, so exactly its own two
                    // rows must match, whatever the other threads have committed.
                    const auto mine = MV_TRY(
                        c.scalar<std::int64_t>("SELECT COUNT(*) FROM t WHERE thread = ? AND n = ?", t, n));
                    if (mine != 2) return fail("interleaved");
                    return {};
                });
                if (!done) {
                    ADD_FAILURE() << done.error().message;
                    ++failures;
                }
                // Readers run beside the writers.
                if (n % 10 == 0 && !db->scalar<std::int64_t>("SELECT COUNT(*) FROM t")) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads with 150 transactions of 2 rows make 1200 rows, and 600 distinct pairs below. The
    // ':' keeps pairs such as 1 and 11 apart from 11 and 1.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), kThreads * kTransactions * 2);
    EXPECT_EQ(count(*db, "SELECT COUNT(DISTINCT thread || ':' || n) FROM t"), kThreads * kTransactions);
}

// Each committed write transaction counts once, whichever way it was written; reads and writes that were
// rolled back do not.
TEST(Sqlite, TheWriteGenerationCountsCommittedWrites) {
    // The cases share one table and run in order, so later ones work on rows that earlier ones
    // left: the batch deletes the row with a = 1 and the update needs at least one row remaining.
    test::TempHome home;
    auto db = openWith(home.tmp() / "generation.db", "CREATE TABLE t (a INTEGER)");
    struct Case {
        const char* what;
        std::function<void()> act;
        std::uint64_t counted;
    };
    const Case cases[] = {
        {"a read", [&] { (void)count(*db, "SELECT COUNT(*) FROM t"); }, 0},
        {"one insert", [&] { ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)")); }, 1},
        {"a transaction of two",
         [&] {
             ASSERT_TRUE(db->withTransaction([](Connection& c) -> Status {
                 MV_TRY_STATUS(c.run("INSERT INTO t VALUES (2)"));
                 MV_TRY_STATUS(c.run("INSERT INTO t VALUES (3)"));
                 return {};
             }));
         },
         1},
        {"a failed transaction",
         [&] {
             ASSERT_FALSE(db->withTransaction([](Connection& c) -> Status {
                 MV_TRY_STATUS(c.run("INSERT INTO t VALUES (4)"));
                 return fail("stop");
             }));
         },
         0},
        {"a batch of two statements", [&] { ASSERT_TRUE(db->exec("INSERT INTO t VALUES (5); DELETE FROM t WHERE a = 1;")); }, 2},
        {"an update ending after its first RETURNING row",
         [&] {
             // The statement is dropped after one of several rows. SQLite makes all the changes of
             // an UPDATE before it returns the first RETURNING row, so leaving early still commits
             // the whole update, and it counts as one write.
             auto update = db->prepare("UPDATE t SET a = a + 10 RETURNING a");
             ASSERT_TRUE(update);
             ASSERT_TRUE(update->step().value());
         },
         1},
        {"a cached insert, twice",
         [&] {
             // The same SQL text is used twice with a new value each time; each run commits by
             // itself and so counts once.
             for (int i = 0; i < 2; ++i) ASSERT_TRUE(db->prepareCached("INSERT INTO t VALUES (?)", i).value().run());
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t before = db->writeGeneration();
        c.act();
        // Compares the difference, since creating the table and the earlier cases may have moved
        // the counter already.
        EXPECT_EQ(db->writeGeneration() - before, c.counted);
    }
}

// The count moves only once the write is visible: a reader that notes the count before it reads sees at
// least that many rows, whichever connections the writers and the reader use.
TEST(Sqlite, TheWriteGenerationMovesAfterTheWriteIsVisible) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "visible.db", "CREATE TABLE t (a INTEGER)");
    // Taken after the table is created, so that only the inserts below are counted.
    const std::uint64_t base = db->writeGeneration();
    constexpr int kWriters = 3;
    constexpr int kRows = 300;
    std::atomic<bool> writing{true};
    std::atomic<int> unseen{0};
    std::thread reader([&] {
        while (writing) {
            // The order matters: the counter is noted first and the rows are counted second. The
            // other way round, a write committed between the two would look like a missing row.
            // More rows than noted is fine, fewer is not.
            const std::uint64_t noted = db->writeGeneration() - base;
            if (count(*db, "SELECT COUNT(*) FROM t") < static_cast<std::int64_t>(noted)) ++unseen;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&] {
            for (int i = 0; i < kRows; ++i) ASSERT_TRUE(db->run("INSERT INTO t VALUES (?)", i));
        });
    for (auto& w : writers) w.join();
    // Cleared only after the writers are joined, so the reader keeps checking for as long as rows
    // are being added.
    writing = false;
    reader.join();
    EXPECT_EQ(unseen.load(), 0);
    EXPECT_EQ(db->writeGeneration() - base, static_cast<std::uint64_t>(kWriters * kRows));
}

TEST(Sqlite, CachedStatementsStartCleanAndHoldNoLock) {
    test::TempHome home;
    OpenOptions options;  // a rollback journal: a reader left open would keep any writer out
    // With no waiting time, a writer that meets a lock fails at once, so a read left open shows up
    // as a failed DELETE and not as a delay.
    options.busyTimeoutMs = 0;
    auto opened = Database::open(home.tmp() / "cached.db", options);
    ASSERT_TRUE(opened);
    auto db = *opened;
    ASSERT_TRUE(db->exec("CREATE TABLE t (a INTEGER, b TEXT); INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, NULL);"));
    const char* select = "SELECT COUNT(*) FROM t WHERE a >= ?1 AND (?2 IS NULL OR b = ?2)";
    // Holds one connection for the whole test, so that every prepareCached call below goes to the
    // same set of kept statements.
    auto lease = db->lease().value();
    {
        // With ?1 = 2 and ?2 = 'y', the rows 2 and 3 pass the first condition and only row 2 has b
        // = 'y', so the count is 1.
        auto first = lease->prepareCached(select, 2, "y").value();
        ASSERT_TRUE(first.step().value());
        EXPECT_EQ(first.int64(0), 1);
        // The same text while the first is still in use: a statement of its own.
        auto second = lease->prepareCached(select, 1).value();
        ASSERT_TRUE(second.step().value());
        EXPECT_EQ(second.int64(0), 3) << "an unbound parameter reads NULL";
    }
    // Kept and reused: bindings of the last use are gone, and no read is left open.
    auto again = lease->prepareCached(select, 3).value();
    ASSERT_TRUE(again.step().value());
    EXPECT_EQ(again.int64(0), 1);
    const char* ordered = "SELECT a FROM t ORDER BY a";
    // The second round asks for the same text after the first stopped at row 2; without a reset it
    // would go on with row 3.
    for (int use = 0; use < 2; ++use) {
        auto rows = lease->prepareCached(ordered).value();
        ASSERT_TRUE(rows.step().value());
        EXPECT_EQ(rows.int64(0), 1) << "starts from the first row";
        ASSERT_TRUE(rows.step().value());  // handed back in the middle of its read
    }
    // Assigning a new statement gives up the counting one, which had been stepped to its row but
    // not to its end. SELECT 1 reads no table, so it takes no lock on the file.
    again = lease->prepareCached("SELECT 1").value();
    EXPECT_TRUE(db->run("DELETE FROM t")) << "a kept statement must not hold the file's read lock";
    EXPECT_FALSE(lease->prepareCached("SELEC broken"));
}

TEST(Sqlite, MemoryStatisticsAreOff) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "memstatus.db", "CREATE TABLE t (a TEXT)");
    // A large value makes SQLite allocate memory, so the zero below shows that nothing is being
    // counted, not that nothing was used.
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?)", std::string(100000, 'x')));
    EXPECT_EQ(count(*db, "SELECT length(a) FROM t"), 100000);
    EXPECT_EQ(sqlite3_memory_used(), 0) << "every allocation would take SQLite's global statistics mutex";
}

}  // namespace
}  // namespace mv
