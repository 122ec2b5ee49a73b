#include "util/sqlite.hpp"

#include <algorithm>
#include <mutex>

namespace mv {

namespace detail {

struct ConnectionPool {
    fs::path file;
    OpenOptions options;
    std::mutex mu;  // guards `idle` only; never held while a connection opens, runs or closes
    std::vector<std::unique_ptr<Connection>> idle;
    std::atomic<std::uint64_t> writeGeneration{0};
};

}  // namespace detail

namespace {

// Compiled statements a connection keeps for reuse; beyond that they are finalised as usual.
constexpr std::size_t kCachedStatements = 16;

// Once per process, before SQLite initialises itself in the first open: without memory statistics an
// allocation takes no global mutex, which every connection of every thread would otherwise contend for.
void configureLibrary() {
    static const bool configured = [] {
        (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);  // refused once initialised; then it stays on
        return true;
    }();
    (void)configured;
}

}  // namespace

// --- ConnectionLease --------------------------------------------------------------------------------

ConnectionLease::ConnectionLease(std::shared_ptr<detail::ConnectionPool> pool,
                                 std::unique_ptr<Connection> connection)
    : pool_(std::move(pool)), connection_(std::move(connection)) {}

ConnectionLease::ConnectionLease(ConnectionLease&& other) noexcept
    : pool_(std::move(other.pool_)), connection_(std::move(other.connection_)) {}

ConnectionLease& ConnectionLease::operator=(ConnectionLease&& other) noexcept {
    if (this != &other) {
        giveBack();
        pool_ = std::move(other.pool_);
        connection_ = std::move(other.connection_);
    }
    return *this;
}

ConnectionLease::~ConnectionLease() { giveBack(); }

void ConnectionLease::giveBack() {
    if (!connection_) return;
    if (!pool_) {
        connection_.reset();
        return;
    }
    // A transaction left open (an early return between BEGIN and COMMIT) must not leak into the next lease.
    if (connection_->inTransaction()) (void)connection_->exec("ROLLBACK");
    std::unique_ptr<Connection> surplus;
    {
        std::lock_guard lock(pool_->mu);
        if (pool_->idle.size() < pool_->options.maxIdle)
            pool_->idle.push_back(std::move(connection_));
        else
            surplus = std::move(connection_);
    }
    pool_.reset();
    // `surplus` closes here, outside the pool's lock.
}

// --- Statement --------------------------------------------------------------------------------------

Statement::Statement(Connection* owner, sqlite3_stmt* stmt, std::string cacheKey)
    : owner_(owner), db_(owner->handle()), cacheKey_(std::move(cacheKey)), stmt_(stmt) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();  // while its connection is still leased to this statement
        lease_ = std::move(other.lease_);
        owner_ = other.owner_;
        db_ = other.db_;
        cacheKey_ = std::move(other.cacheKey_);
        stmt_ = std::move(other.stmt_);
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
    if (!stmt_) return;
    // Resetting or finalising a write that has not run to its end commits it (outside a transaction).
    if (!cacheKey_.empty()) owner_->giveBackCached(std::move(cacheKey_), stmt_.release());
    else stmt_.reset();
    owner_->noteCommit();
}

std::string Statement::error() const {
    return db_ != nullptr ? sqlite3_errmsg(db_) : "statement not prepared";
}

Status Statement::bind(int index, std::string_view text) {
    // A default string_view has no data pointer, which SQLite would bind as NULL; text stays text.
    const char* data = text.data() != nullptr ? text.data() : "";
    if (sqlite3_bind_text64(stmt_.get(), index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
        SQLITE_OK)
        return fail(error());
    return {};
}

Status Statement::bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) return fail(error());
    return {};
}

Status Statement::bind(int index, double value) {
    if (sqlite3_bind_double(stmt_.get(), index, value) != SQLITE_OK) return fail(error());
    return {};
}

Status Statement::bind(int index, std::nullptr_t) {
    if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) return fail(error());
    return {};
}

Status Statement::bind(int index, BlobRef blob) {
    // A zero-length blob still binds as a blob, never as NULL.
    static const std::byte empty{};
    const void* data = blob.bytes.empty() ? &empty : blob.bytes.data();
    if (sqlite3_bind_blob64(stmt_.get(), index, data, blob.bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        return fail(error());
    return {};
}

Result<bool> Statement::step() {
    const int rc = sqlite3_step(stmt_.get());
    owner_->noteCommit();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return fail(error());
}

Status Statement::run() {
    while (MV_TRY(step())) {
    }
    return {};
}

Status Statement::reset() {
    const int rc = sqlite3_reset(stmt_.get());
    owner_->noteCommit();
    if (rc != SQLITE_OK) return fail(error());
    return {};
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_.get()); }

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
    if (data == nullptr) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

std::int64_t Statement::int64(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_.get(), column); }

std::vector<std::byte> Statement::blob(int column) const {
    const auto* data = static_cast<const std::byte*>(sqlite3_column_blob(stmt_.get(), column));
    if (data == nullptr) return {};
    return {data, data + sqlite3_column_bytes(stmt_.get(), column)};
}

// --- Connection -------------------------------------------------------------------------------------

Result<std::unique_ptr<Connection>> Connection::open(const fs::path& file, const OpenOptions& options) {
    configureLibrary();
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, options.flags, nullptr);
    auto connection = std::make_unique<Connection>(Key{}, raw);  // closes `raw` on every path
    if (rc != SQLITE_OK) {
        const std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return fail("open " + file.filename().string() + ": " + message);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, options.busyTimeoutMs);
    sqlite3_commit_hook(raw, &Connection::onCommit, connection.get());
    for (const std::string& pragma : options.pragmas) (void)connection->exec(pragma);
    return connection;
}

Connection::~Connection() {
    for (auto& [sql, stmt] : cached_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
}

// SQLite calls this inside COMMIT, before the new data is visible to other connections; the count waits
// for the call that committed to return (noteCommit), so nobody reads old data under the new count.
int Connection::onCommit(void* connection) {
    ++static_cast<Connection*>(connection)->committed_;
    return 0;  // go on committing
}

void Connection::noteCommit() {
    if (committed_ == 0) return;
    if (generation_ != nullptr) generation_->fetch_add(committed_, std::memory_order_acq_rel);
    committed_ = 0;
}

Result<Statement> Connection::prepareRaw(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(sqlite3_errmsg(db_));
    }
    if (stmt == nullptr) return fail("empty statement");
    return Statement(this, stmt);
}

Result<Statement> Connection::takeCached(std::string_view sql) {
    const auto found = std::ranges::find(cached_, sql, [](const auto& entry) { return std::string_view(entry.first); });
    if (found != cached_.end()) {
        Statement statement(this, found->second, std::move(found->first));
        cached_.erase(found);
        return statement;
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(sqlite3_errmsg(db_));
    }
    if (stmt == nullptr) return fail("empty statement");
    return Statement(this, stmt, std::string(sql));
}

void Connection::giveBackCached(std::string key, sqlite3_stmt* stmt) {
    // Reset ends the statement's read (or finishes its write), so a kept statement holds no lock.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    const bool present = std::ranges::any_of(cached_, [&key](const auto& entry) { return entry.first == key; });
    if (present || cached_.size() >= kCachedStatements) {
        sqlite3_finalize(stmt);
        return;
    }
    cached_.emplace_back(std::move(key), stmt);
}

Status Connection::exec(const std::string& batch) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, batch.c_str(), nullptr, nullptr, &message);
    noteCommit();
    if (rc != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return fail(std::move(text));
    }
    return {};
}

// --- Database ---------------------------------------------------------------------------------------

Result<std::shared_ptr<Database>> Database::open(const fs::path& file, OpenOptions options) {
    auto pool = std::make_shared<detail::ConnectionPool>();
    pool->file = file;
    pool->options = std::move(options);
    if (pool->options.maxIdle == 0) pool->options.maxIdle = 1;
    auto first = MV_TRY(Connection::open(pool->file, pool->options));
    first->countCommitsIn(&pool->writeGeneration);
    pool->idle.push_back(std::move(first));
    return std::make_shared<Database>(Key{}, std::move(pool));
}

Database::~Database() = default;

const fs::path& Database::path() const { return pool_->file; }

Result<ConnectionLease> Database::lease() {
    {
        std::lock_guard lock(pool_->mu);
        if (!pool_->idle.empty()) {
            auto connection = std::move(pool_->idle.back());
            pool_->idle.pop_back();
            return ConnectionLease(pool_, std::move(connection));
        }
    }
    auto connection = MV_TRY(Connection::open(pool_->file, pool_->options));
    connection->countCommitsIn(&pool_->writeGeneration);
    return ConnectionLease(pool_, std::move(connection));
}

std::uint64_t Database::writeGeneration() const { return pool_->writeGeneration.load(std::memory_order_acquire); }

Status Database::exec(const std::string& batch) {
    ConnectionLease connection = MV_TRY(lease());
    return connection->exec(batch);
}

}  // namespace mv
