// Writes the knowledge index's rows of one document (its chunks, their full-text rows and vectors) on a
// connection of its own whose statements are prepared once, so indexing a large collection prepares
// nothing per document.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "knowledge/markdown_chunks.hpp"
#include "util/result.hpp"
#include "util/sqlite.hpp"

namespace mv::knowledge {

// One document's rows as indexing writes them.
struct DocumentRows {
    std::string_view docID;
    std::string_view title;
    std::string_view sourceType;  // without "_user_uploaded"
    std::string_view hash;        // documentHash of the content
    const std::vector<chunkResult>& chunks;
    const std::vector<std::vector<double>>& vectors;  // one per chunk; an empty one: no vector
};

// Runs a prepared statement again with new parameters, then resets it, so it holds no read snapshot
// once its transaction ends; the number of rows it changed.
template <class... A>
Result<std::int64_t> rerun(Connection& c, Statement& statement, const A&... args) {
    MV_TRY_STATUS(statement.reset());
    MV_TRY_STATUS(statement.bindAll(args...));
    const Status ran = statement.run();
    (void)statement.reset();
    MV_TRY_STATUS(ran);
    return static_cast<std::int64_t>(sqlite3_changes64(c.handle()));
}

class IndexWriter {
public:
    explicit IndexWriter(std::shared_ptr<Database> db);
    ~IndexWriter();
    IndexWriter(const IndexWriter&) = delete;
    IndexWriter& operator=(const IndexWriter&) = delete;

    // Replaces the document's chunks, full-text rows and vectors with these, in one transaction; on a
    // failure the previous rows stay.
    Status replace(const DocumentRows& doc);
    // Removes the document's rows and its synthesis status key (`statusKey`), in one transaction.
    Status remove(std::string_view docID, std::string_view statusKey);

private:
    struct Statements;
    // Runs `body` in a transaction on the writer's connection, leased and prepared at first use. Writes
    // wait for each other here, as they would for SQLite's write lock.
    template <class F>
    Status write(F&& body);

    const std::shared_ptr<Database> db_;
    std::mutex mu_;
    ConnectionLease connection_;  // declared before the statements: they are finalised first
    std::unique_ptr<Statements> statements_;
};

}  // namespace mv::knowledge
