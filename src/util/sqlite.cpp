#include "util/sqlite.hpp"

#include <mutex>

namespace mv {

namespace detail {

struct ConnectionPool {
    fs::path file;
    OpenOptions options;
    std::mutex mu;  // guards `idle` only; never held while a connection opens, runs or closes
    std::vector<std::unique_ptr<Connection>> idle;
};

}  // namespace detail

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

Statement::~Statement() = default;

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
    if (sqlite3_reset(stmt_.get()) != SQLITE_OK) return fail(error());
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
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, options.flags, nullptr);
    auto connection = std::make_unique<Connection>(Key{}, raw);  // closes `raw` on every path
    if (rc != SQLITE_OK) {
        const std::string message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return fail("open " + file.filename().string() + ": " + message);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, options.busyTimeoutMs);
    for (const std::string& pragma : options.pragmas) (void)connection->exec(pragma);
    return connection;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Result<Statement> Connection::prepareRaw(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return fail(sqlite3_errmsg(db_));
    }
    if (stmt == nullptr) return fail("empty statement");
    return Statement(db_, stmt);
}

Status Connection::exec(const std::string& batch) {
    char* message = nullptr;
    if (sqlite3_exec(db_, batch.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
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
    return ConnectionLease(pool_, std::move(connection));
}

Status Database::exec(const std::string& batch) {
    ConnectionLease connection = MV_TRY(lease());
    return connection->exec(batch);
}

}  // namespace mv
