// The thin RAII layer over the SQLite C API that every store of the program uses: a pool of connections
// opened with the same settings, statements bound by position, and transactions that commit on success
// and roll back on failure or exception.
//
// Why a pool of leased connections rather than one shared connection: operations arrive on many threads
// at once (the interface's HTTP workers, background tasks). Every use leases a connection of its own for
// exactly as long as it needs it, so the statements of two threads never interleave on one connection
// and a transaction (`withTransaction`) keeps its connection from BEGIN to COMMIT. Writers on different
// connections are serialised by SQLite's file lock and the busy timeout; in write-ahead-log mode readers
// go on while a writer works. Transactions begin IMMEDIATE: the writer takes the write lock up front and
// waits there (busy timeout) instead of failing with "database is locked" when a read lock taken by a
// deferred transaction could not be upgraded. The pool never blocks: when no idle connection is left it
// opens another, and it keeps at most `maxIdle` of them for reuse.
//
// A transaction's body must use the connection it is given; reaching for the Database again inside the
// body leases a second connection, which then waits for the body's own write lock.
//
// Every write transaction committed through a Database's connections counts once in its write
// generation, after the commit is visible to other connections: a reader that notes the generation
// before it reads, and finds it unchanged later, knows that nothing was written since.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace mv {

namespace fs = std::filesystem;

class Connection;
namespace detail {
struct ConnectionPool;
}

struct OpenOptions {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    int busyTimeoutMs = 5000;
    // Run on every new connection right after it opens; their errors are ignored (a pragma that a file
    // refuses must not keep the store closed).
    std::vector<std::string> pragmas;
    // Connections kept open for reuse: as many as the busiest server of the program runs at once (the
    // NEIS bridge's 8 workers), so a burst of requests does not open and close connections each time.
    std::size_t maxIdle = 8;
};

// A byte string bound as a BLOB (a plain string binds as TEXT).
struct BlobRef {
    std::span<const std::byte> bytes;
};

// A connection on loan from a Database's pool; back to the pool when the lease ends. A connection
// returned while still inside a transaction is rolled back first.
class ConnectionLease {
public:
    ConnectionLease() = default;
    ConnectionLease(std::shared_ptr<detail::ConnectionPool> pool, std::unique_ptr<Connection> connection);
    ConnectionLease(ConnectionLease&&) noexcept;
    ConnectionLease& operator=(ConnectionLease&&) noexcept;
    ~ConnectionLease();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }
    explicit operator bool() const { return connection_ != nullptr; }

private:
    void giveBack();
    std::shared_ptr<detail::ConnectionPool> pool_;
    std::unique_ptr<Connection> connection_;
};

class Statement {
public:
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept;
    ~Statement();

    // Parameters are numbered from 1, as in SQLite.
    Status bind(int index, std::string_view text);
    Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Status bind(int index, std::int64_t value);
    Status bind(int index, double value);
    Status bind(int index, std::nullptr_t);
    Status bind(int index, BlobRef blob);
    template <std::integral T>
        requires(!std::same_as<T, std::int64_t> && !std::same_as<T, char>)
    Status bind(int index, T value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    template <class T>
    Status bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Binds `args` to parameters 1, 2, … in order.
    template <class... A>
    Status bindAll(const A&... args) {
        int index = 0;
        Status status;
        ((status = status ? bind(++index, args) : status), ...);
        return status;
    }

    // True when a row is ready, false when the statement has run to its end.
    Result<bool> step();
    // Runs the statement to its end, ignoring rows.
    Status run();
    Status reset();

    int columnCount() const;
    bool isNull(int column) const;
    std::string text(int column) const;
    std::int64_t int64(int column) const;
    double real(int column) const;
    std::vector<std::byte> blob(int column) const;

private:
    friend class Connection;
    friend class Database;
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    Statement(Connection* owner, sqlite3_stmt* stmt, std::string cacheKey = {});
    std::string error() const;
    // Finalises the statement, or hands it back to its connection's cache.
    void release();

    // Declared first so it is released last: a statement prepared through a Database keeps its pooled
    // connection until the statement itself is finalised.
    ConnectionLease lease_;
    Connection* owner_ = nullptr;
    sqlite3* db_ = nullptr;
    std::string cacheKey_;  // not empty: a cached statement, returned to `owner_` instead of finalised
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

class Connection {
    struct Key {};  // lets open() use make_unique while the constructor stays out of reach

public:
    static Result<std::unique_ptr<Connection>> open(const fs::path& file, const OpenOptions& options);
    Connection(Key, sqlite3* db) : db_(db) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // One statement with its parameters bound.
    template <class... A>
    Result<Statement> prepare(std::string_view sql, const A&... args) {
        Statement statement = MV_TRY(prepareRaw(sql));
        MV_TRY_STATUS(statement.bindAll(args...));
        return statement;
    }

    // The same, reusing this connection's compiled statement of `sql` when it has one; the statement is
    // reset and kept for the next call when it ends. For queries run again and again (the NEIS bridge's).
    template <class... A>
    Result<Statement> prepareCached(std::string_view sql, const A&... args) {
        Statement statement = MV_TRY(takeCached(sql));
        MV_TRY_STATUS(statement.bindAll(args...));
        return statement;
    }

    // Runs one statement to its end; the number of rows it changed.
    template <class... A>
    Result<std::int64_t> run(std::string_view sql, const A&... args) {
        Statement statement = MV_TRY(prepare(sql, args...));
        MV_TRY_STATUS(statement.run());
        return static_cast<std::int64_t>(sqlite3_changes64(db_));
    }

    // The first column of the first row: nothing when there is no row (a NULL reads as empty / 0).
    template <class T, class... A>
        requires(std::same_as<T, std::string> || std::same_as<T, std::int64_t>)
    Result<std::optional<T>> scalar(std::string_view sql, const A&... args) {
        Statement statement = MV_TRY(prepare(sql, args...));
        if (!MV_TRY(statement.step())) return std::optional<T>();
        if constexpr (std::same_as<T, std::string>) return std::optional<T>(statement.text(0));
        else return std::optional<T>(statement.int64(0));
    }

    // Several statements without parameters (a schema text).
    Status exec(const std::string& batch);

    // BEGIN IMMEDIATE, then `body(*this)`; COMMIT when it succeeds, ROLLBACK when it fails or throws.
    template <class F>
    Status transaction(F&& body) {
        MV_TRY_STATUS(exec("BEGIN IMMEDIATE"));
        Status result;
        try {
            result = std::forward<F>(body)(*this);
        } catch (...) {
            (void)exec("ROLLBACK");
            throw;
        }
        if (!result) {
            (void)exec("ROLLBACK");
            return result;
        }
        if (auto committed = exec("COMMIT"); !committed) {
            (void)exec("ROLLBACK");
            return committed;
        }
        return {};
    }

    std::int64_t lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
    bool inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
    sqlite3* handle() const { return db_; }

    // Counts each write transaction this connection commits in `generation` from now on.
    void countCommitsIn(std::atomic<std::uint64_t>* generation) { generation_ = generation; }

private:
    friend class Statement;
    static int onCommit(void* connection);
    // Called after every SQLite call of ours that may have committed: counts a commit that happened.
    void noteCommit();
    Result<Statement> prepareRaw(std::string_view sql);
    Result<Statement> takeCached(std::string_view sql);
    void giveBackCached(std::string key, sqlite3_stmt* stmt);

    sqlite3* db_;
    std::uint64_t committed_ = 0;  // counted by SQLite's commit hook, on the thread using the connection
    std::atomic<std::uint64_t>* generation_ = nullptr;
    std::vector<std::pair<std::string, sqlite3_stmt*>> cached_;
};

class Database {
    struct Key {};

public:
    Database(Key, std::shared_ptr<detail::ConnectionPool> pool) : pool_(std::move(pool)) {}
    // Opens the first connection at once, so a file that cannot be opened is reported here.
    static Result<std::shared_ptr<Database>> open(const fs::path& file, OpenOptions options);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    const fs::path& path() const;

    Result<ConnectionLease> lease();

    // How many write transactions the connections of this store have committed so far.
    std::uint64_t writeGeneration() const;

    // The same helpers as Connection, each on a connection leased for just that call (a prepared
    // statement keeps its connection until the statement is destroyed).
    template <class... A>
    Result<Statement> prepare(std::string_view sql, const A&... args) {
        ConnectionLease connection = MV_TRY(lease());
        Statement statement = MV_TRY(connection->prepare(sql, args...));
        statement.lease_ = std::move(connection);
        return statement;
    }
    template <class... A>
    Result<Statement> prepareCached(std::string_view sql, const A&... args) {
        ConnectionLease connection = MV_TRY(lease());
        Statement statement = MV_TRY(connection->prepareCached(sql, args...));
        statement.lease_ = std::move(connection);
        return statement;
    }
    template <class... A>
    Result<std::int64_t> run(std::string_view sql, const A&... args) {
        ConnectionLease connection = MV_TRY(lease());
        return connection->run(sql, args...);
    }
    template <class T, class... A>
    Result<std::optional<T>> scalar(std::string_view sql, const A&... args) {
        ConnectionLease connection = MV_TRY(lease());
        return connection->scalar<T>(sql, args...);
    }
    Status exec(const std::string& batch);

    // One transaction on one leased connection: `body(Connection&)` returns Status.
    template <class F>
    Status withTransaction(F&& body) {
        ConnectionLease connection = MV_TRY(lease());
        return connection->transaction(std::forward<F>(body));
    }

private:
    std::shared_ptr<detail::ConnectionPool> pool_;
};

}  // namespace mv
