#include "util/sqlite.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/temp_home.hpp"

namespace mv {
namespace {

OpenOptions walOptions() {
    OpenOptions options;
    options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA synchronous = NORMAL;"};
    return options;
}

std::shared_ptr<Database> openWith(const fs::path& file, const char* schema) {
    auto db = Database::open(file, walOptions());
    EXPECT_TRUE(db) << db.error().message;
    EXPECT_TRUE((*db)->exec(schema));
    return *db;
}

std::int64_t count(Database& db, const char* sql) { return db.scalar<std::int64_t>(sql).value().value(); }

TEST(Sqlite, BindsEveryKindByPositionAndReadsItBack) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "kinds.db", "CREATE TABLE t (a TEXT, b INTEGER, c REAL, d BLOB, e TEXT)");
    const std::string withNul("한글\0끝", 10);
    const std::vector<std::byte> bytes{std::byte{0}, std::byte{0xff}, std::byte{7}};
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?, ?, ?, ?)", withNul, std::int64_t{1} << 40, 2.5,
                        BlobRef{bytes}, nullptr));
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?, ?, ?, ?)", std::string_view{}, true, 0.0, BlobRef{},
                        std::optional<int>{}));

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
    EXPECT_FALSE(rows->step().value());
}

TEST(Sqlite, ValuesNeverBecomeSql) {
    test::TempHome home;
    auto db = openWith(home.tmp() / "inject.db", "CREATE TABLE t (a TEXT)");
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
    EXPECT_FALSE(Database::open(home.tmp() / "missing-folder" / "x.db", walOptions()));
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

    const auto failed = db->withTransaction([](Connection& c) -> Status {
        MV_TRY_STATUS(c.run("INSERT INTO t VALUES (3)"));
        return fail("stop");
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "stop");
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
        threads.emplace_back([&, t] {
            for (int n = 0; n < kTransactions; ++n) {
                // Two rows per transaction, read back inside it: another thread's statements landing on
                // this connection in between would show up as a third row or a missing one.
                const auto done = db->withTransaction([&](Connection& c) -> Status {
                    MV_TRY_STATUS(c.run("INSERT INTO t VALUES (?, ?, 0)", t, n));
                    MV_TRY_STATUS(c.run("INSERT INTO t VALUES (?, ?, 1)", t, n));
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
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM t"), kThreads * kTransactions * 2);
    EXPECT_EQ(count(*db, "SELECT COUNT(DISTINCT thread || ':' || n) FROM t"), kThreads * kTransactions);
}

}  // namespace
}  // namespace mv
