/*
 * Checks that the store survives a writer process killed with SIGKILL at an arbitrary moment. A
 * store_writer child works in a temporary home and reports progress on its output; the test kills
 * it, then opens the files it left behind in this process. One test compares the reported commits
 * with the rows found, the other looks for leftover temporary replicas. In both, the child must be
 * dead before the store is opened here.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/store/store_fixture.hpp"
#include "support/child_process.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;

// getline sets eof when the text ends without a newline, which drops a cut-off tail: "committed
// a1\ncommitted a" yields only a1. The prefix is 10 characters long, hence substr(10).
std::set<std::string> reportedCommits(const std::string& output) {
    std::set<std::string> ids;
    std::istringstream lines(output);
    std::string line;
    // Only complete lines count: a write the writer had no time to report is not promised.
    while (std::getline(lines, line) && !lines.eof()) {
        if (line.starts_with("committed ")) ids.insert(line.substr(10));
    }
    return ids;
}

// The flags leave out SQLITE_OPEN_CREATE, so a missing file is an error and not a new, empty and
// therefore intact database. Write access lets SQLite recover a log left by the kill.
std::string integrityOf(const fs::path& file) {
    OpenOptions options;
    options.flags = SQLITE_OPEN_READWRITE;
    auto c = Connection::open(file, options).value();
    return c->scalar<std::string>("PRAGMA integrity_check").value().value_or("no answer");
}

TEST(StoreCrash, EveryReportedCommitSurvivesSigkillAndTheStoreStaysIntact) {
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        test::TempHome home;
        std::string output;
        {
            test::ChildProcess writer(fs::path(MV_TEST_TOOLS_DIR) / "store_writer", {}, home.environment(),
                                      home.root());
            // Gives 60 to 179 commits, so the kill lands at a different point each round; the
            // pause of under 5 ms varies its place within a single write.
            const int target = 60 + static_cast<int>(random() % 120);
            for (int seen = 0; seen < target; ++seen)
                ASSERT_TRUE(writer.waitForLine("committed ", std::chrono::seconds(20))) << writer.output();
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
            writer.kill(SIGKILL);
            // 128 plus the signal number shows that the writer died from the kill and had not
            // ended earlier by itself.
            ASSERT_EQ(writer.wait(std::chrono::seconds(10)), 128 + SIGKILL) << writer.output();
            output = writer.output();
        }
        const auto reported = reportedCommits(output);
        // Keeps the survival loop below from passing on an empty or nearly empty set.
        ASSERT_GE(reported.size(), 60u);

        const fs::path mainFile = home.config() / "Marovinta" / "secure_local.db";
        // Checked before initSecureDB, so the result describes the files as the kill left them and
        // not after a normal start.
        EXPECT_EQ(integrityOf(mainFile), "ok");
        const fs::path replica = home.home() / ".marovinta" / "secure_local_backup.db";
        if (fs::exists(replica)) {
            EXPECT_EQ(integrityOf(replica), "ok");
        }

        ASSERT_TRUE(securecrypto::InitKey());
        App app;
        test::WorkingDir cwd(home.root());
        ASSERT_TRUE(initSecureDB(app));
        std::set<std::string> stored;
        // The join finds a student only together with its activity log row, so a half-applied
        // write shows up as a missing id.
        auto rows =
            app.secureDB
                ->prepare(
                    "SELECT s.id FROM local_students s JOIN local_activity_log a ON a.resource_id = s.id")
                .value();
        while (rows.step().value()) stored.insert(rows.text(0));
        for (const auto& id : reported) EXPECT_TRUE(stored.contains(id)) << id << " was reported committed";
        EXPECT_LE(stored.size(), reported.size() + 1)
            << "at most the one unreported commit beyond the last line";
    }
}

// The error_code overloads keep a missing folder, or a file renamed during the scan, from throwing
// while the writer is still running; the scan then returns what it has found.
std::vector<fs::path> temporaryReplicas(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with("secure_local_backup.db.tmp-"))
            out.push_back(it->path());
    }
    return out;
}

TEST(StoreCrash, AKillDuringAReplicaRefreshLeavesNoTemporaryCopyAfterTheNextStart) {
    // The writer refreshes the replica in a loop; it is killed the moment a refresh's temporary copy is
    // on disk. A kill can still land just after a rename, so a few rounds may be needed.
    for (int round = 0; round < 20; ++round) {
        test::TempHome home;
        const fs::path replicaDir = home.home() / ".marovinta";
        {
            test::ChildProcess writer(fs::path(MV_TEST_TOOLS_DIR) / "store_writer", {"replicate", "3000"},
                                      home.environment(), home.root());
            // The first report means one refresh has finished, so a later temporary copy belongs
            // to a refresh over an existing replica.
            ASSERT_TRUE(writer.waitForLine("replicated", std::chrono::seconds(60))) << writer.output();
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Polls without sleeping, since a temporary copy may exist only briefly; the deadline
            // bounds the loop.
            while (temporaryReplicas(replicaDir).empty() && std::chrono::steady_clock::now() < deadline) {
            }
            writer.kill(SIGKILL);
            ASSERT_EQ(writer.wait(std::chrono::seconds(10)), 128 + SIGKILL) << writer.output();
        }
        // No copy left means the refresh finished before the kill, so the round proves nothing and
        // a new home is tried.
        if (temporaryReplicas(replicaDir).empty()) continue;

        ASSERT_TRUE(securecrypto::InitKey());
        App app;
        test::WorkingDir cwd(home.root());
        ASSERT_TRUE(initSecureDB(app));
        EXPECT_TRUE(temporaryReplicas(replicaDir).empty());
        EXPECT_EQ(integrityOf(replicaDir / "secure_local_backup.db"), "ok");
        EXPECT_EQ(app.secureDB->scalar<std::int64_t>("SELECT COUNT(*) FROM local_students").value(), 3000);
        return;
    }
    FAIL() << "no kill landed inside a refresh in 20 rounds";
}

}  // namespace
}  // namespace mv
