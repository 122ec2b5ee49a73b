#include "core/store/secure_db.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/startup/app.hpp"
#include "core/startup/app_paths.hpp"
#include "core/store/knowledge_hooks.hpp"
#include "core/store/settings.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/file_io.hpp"
#include "util/local_time.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

namespace fs = std::filesystem;

namespace {

// Every table of the main store that is not created by its owner's own statement, with the columns of
// the later "ADD COLUMN" statements already in place, and the indexes.
const std::string kSchema = R"sql(
CREATE TABLE IF NOT EXISTS local_attendance (
    id TEXT PRIMARY KEY,
    student_id TEXT NOT NULL,
    date TEXT NOT NULL,
    absence_type TEXT NOT NULL,
    remark TEXT DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    counted_days REAL DEFAULT 1.0,
    has_app BOOLEAN DEFAULT 0,
    has_report BOOLEAN DEFAULT 0,
    has_abs_report BOOLEAN DEFAULT 0
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_student_date ON local_attendance(student_id, date);

CREATE TABLE IF NOT EXISTS local_opinions (
    id TEXT PRIMARY KEY,
    student_id TEXT NOT NULL UNIQUE,
    content TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_opinion_histories (
    id TEXT PRIMARY KEY,
    student_id TEXT NOT NULL,
    content TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_ai_logs (
    id TEXT PRIMARY KEY,
    prompt_type TEXT NOT NULL,
    input_data TEXT NOT NULL,
    generated_content TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_todos (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    description TEXT NOT NULL,
    scope TEXT NOT NULL,
    priority INTEGER NOT NULL DEFAULT 0,
    is_completed BOOLEAN NOT NULL DEFAULT 0,
    due_date TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    checklist TEXT
);

CREATE TABLE IF NOT EXISTS local_counseling (
    id TEXT PRIMARY KEY,
    student_id TEXT NOT NULL,
    date TEXT NOT NULL,
    type TEXT NOT NULL,
    content TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_curriculum (
    id TEXT PRIMARY KEY,
    student_id TEXT NOT NULL,
    subject TEXT NOT NULL,
    evaluation_type TEXT NOT NULL,
    score INTEGER NOT NULL,
    grade TEXT NOT NULL DEFAULT '',
    period TEXT NOT NULL DEFAULT '',
    feedback TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_perf_plans (
    id TEXT PRIMARY KEY,
    subject TEXT NOT NULL,
    title TEXT NOT NULL,
    eval_date TEXT DEFAULT '',
    criteria TEXT DEFAULT '',
    questions TEXT DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_curriculum_versions (
    id TEXT PRIMARY KEY,
    revision TEXT NOT NULL,
    applies_grade_years TEXT NOT NULL,
    notice_date TEXT DEFAULT '',
    source_url TEXT DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_curriculum_standards (
    achievement_code TEXT NOT NULL,
    version_id TEXT NOT NULL REFERENCES local_curriculum_versions(id),
    subject TEXT NOT NULL,
    grade_band TEXT NOT NULL,
    area_name TEXT DEFAULT '',
    content TEXT NOT NULL,
    PRIMARY KEY (achievement_code, version_id)
);

CREATE TABLE IF NOT EXISTS local_curriculum_achievement_levels (
    achievement_code TEXT NOT NULL,
    version_id TEXT NOT NULL,
    level TEXT NOT NULL,
    descriptor TEXT NOT NULL,
    PRIMARY KEY (achievement_code, version_id, level),
    FOREIGN KEY (achievement_code, version_id)
        REFERENCES local_curriculum_standards(achievement_code, version_id)
);

CREATE TABLE IF NOT EXISTS local_users (
    phone TEXT PRIMARY KEY,
    password TEXT NOT NULL,
    profile_json TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    school_code TEXT DEFAULT ''
);

CREATE TABLE IF NOT EXISTS local_pinbays (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    url TEXT NOT NULL,
    student_url TEXT NOT NULL,
    category TEXT NOT NULL,
    is_shared BOOLEAN NOT NULL DEFAULT 0,
    share_teachers BOOLEAN NOT NULL DEFAULT 0,
    share_class BOOLEAN NOT NULL DEFAULT 0,
    target_ids TEXT NOT NULL,
    is_own BOOLEAN NOT NULL DEFAULT 0,
    sort_order INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS local_knowledge (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    source_type TEXT NOT NULL,
    original_filename TEXT NOT NULL,
    file_url TEXT NOT NULL,
    markdown_content TEXT NOT NULL,
    created_at TEXT NOT NULL,
    user_name TEXT NOT NULL,
    user_grade INTEGER NOT NULL DEFAULT 0,
    user_class_num INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS ravaru_drafts (
    doc_id TEXT PRIMARY KEY,
    fields_json TEXT NOT NULL DEFAULT '[]',
    strokes_json TEXT NOT NULL DEFAULT '[]',
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_ravaru_drafts_v2 (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    fields_json TEXT NOT NULL DEFAULT '[]',
    strokes_json TEXT NOT NULL DEFAULT '[]',
    image_paths_json TEXT NOT NULL DEFAULT '[]',
    target_users_json TEXT NOT NULL DEFAULT '[]',
    original_file_name TEXT NOT NULL DEFAULT '',
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_teacher_assets (
    id TEXT PRIMARY KEY,
    asset_type TEXT NOT NULL,
    vector_json TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS offline_registrations (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    payload_json TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_offline_actions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    method TEXT NOT NULL,
    url TEXT NOT NULL,
    payload_json TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_students (
    id VARCHAR(255) PRIMARY KEY,
    student_number INTEGER NOT NULL,
    name VARCHAR(255) NOT NULL,
    grade INTEGER NOT NULL,
    class_num INTEGER NOT NULL,
    gender VARCHAR(10),
    parent_phone VARCHAR(50),
    parent_phone2 VARCHAR(50),
    parent_consent_code VARCHAR(10),
    is_active BOOLEAN DEFAULT 1,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_students_backup (
    id TEXT NOT NULL,
    batch_id TEXT NOT NULL,
    reason TEXT NOT NULL DEFAULT '',
    student_number INTEGER NOT NULL,
    name VARCHAR(255) NOT NULL,
    grade INTEGER NOT NULL,
    class_num INTEGER NOT NULL,
    gender VARCHAR(10),
    parent_phone TEXT,
    parent_phone2 TEXT,
    is_active INTEGER DEFAULT 1,
    backed_up_at TEXT NOT NULL,
    PRIMARY KEY (batch_id, id)
);
CREATE INDEX IF NOT EXISTS idx_lsb_batch ON local_students_backup(batch_id);

CREATE TABLE IF NOT EXISTS local_student_roles (
    id TEXT PRIMARY KEY,
    student_id VARCHAR(255) NOT NULL,
    role_name TEXT NOT NULL,
    scope TEXT NOT NULL DEFAULT '학급',
    start_date TEXT,
    end_date TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_student_roles ON local_student_roles(student_id);

CREATE TABLE IF NOT EXISTS local_neis_drafts (
    id TEXT PRIMARY KEY,
    student_id VARCHAR(255) NOT NULL,
    record_type TEXT NOT NULL,
    area TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_neis_draft ON local_neis_drafts(student_id, record_type, area);

CREATE TABLE IF NOT EXISTS local_record_items (
    id TEXT PRIMARY KEY,
    student_id VARCHAR(255) NOT NULL,
    item_type TEXT NOT NULL,
    f1 TEXT NOT NULL DEFAULT '',
    f2 TEXT NOT NULL DEFAULT '',
    f3 TEXT NOT NULL DEFAULT '',
    f4 TEXT NOT NULL DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_record_items ON local_record_items(student_id, item_type);

CREATE TABLE IF NOT EXISTS local_school_events (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    event_date TEXT DEFAULT '',
    category TEXT DEFAULT '',
    grade INTEGER DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE IF NOT EXISTS local_student_activities (
    id TEXT PRIMARY KEY,
    student_id VARCHAR(255) NOT NULL,
    area TEXT NOT NULL DEFAULT 'autonomy',
    activity_date TEXT DEFAULT '',
    title TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT '',
    source TEXT DEFAULT '',
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_student_activities ON local_student_activities(student_id, area);

CREATE TABLE IF NOT EXISTS local_teacher_classes (
    id TEXT PRIMARY KEY,
    grade INTEGER NOT NULL,
    class_num INTEGER NOT NULL,
    role TEXT NOT NULL DEFAULT 'homeroom',
    school_year INTEGER NOT NULL DEFAULT 0,
    label TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_teacher_class ON local_teacher_classes(grade, class_num, school_year);

CREATE TABLE IF NOT EXISTS local_activity_log (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    action TEXT NOT NULL,
    resource_type TEXT,
    resource_id TEXT,
    detail TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_activity_created ON local_activity_log(created_at DESC);

CREATE TABLE IF NOT EXISTS local_subject_templates (
    id TEXT PRIMARY KEY,
    grade INTEGER NOT NULL,
    class_num INTEGER NOT NULL,
    subject TEXT NOT NULL,
    sentences_json TEXT NOT NULL DEFAULT '[""]',
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_subject_tmpl ON local_subject_templates(grade, class_num, subject);

CREATE TABLE IF NOT EXISTS local_subject_results (
    id TEXT PRIMARY KEY,
    grade INTEGER NOT NULL,
    class_num INTEGER NOT NULL,
    subject TEXT NOT NULL,
    results_json TEXT NOT NULL DEFAULT '{}',
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_subject_res ON local_subject_results(grade, class_num, subject);

CREATE TABLE IF NOT EXISTS local_templates (
    id TEXT PRIMARY KEY,
    title TEXT NOT NULL DEFAULT '',
    source_filename TEXT NOT NULL DEFAULT '',
    schema_json TEXT NOT NULL DEFAULT '[]',
    body_json TEXT NOT NULL DEFAULT '[]',
    content_hash TEXT NOT NULL DEFAULT '',
    source_path TEXT NOT NULL DEFAULT '',
    version INTEGER NOT NULL DEFAULT 1,
    school_synced BOOLEAN NOT NULL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_template_hash ON local_templates(content_hash);
)sql";

// Stores made by older versions lack these columns; on a current store each one fails harmlessly.
constexpr std::array kAddColumns = {
    "ALTER TABLE local_curriculum ADD COLUMN grade TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE local_curriculum ADD COLUMN period TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE local_attendance ADD COLUMN counted_days REAL DEFAULT 1.0",
    "ALTER TABLE local_attendance ADD COLUMN has_app BOOLEAN DEFAULT 0",
    "ALTER TABLE local_attendance ADD COLUMN has_report BOOLEAN DEFAULT 0",
    "ALTER TABLE local_attendance ADD COLUMN has_abs_report BOOLEAN DEFAULT 0",
    "ALTER TABLE local_students ADD COLUMN parent_consent_code VARCHAR(10)",
    "ALTER TABLE local_todos ADD COLUMN checklist TEXT",
};

// A mark of the statements above, kept in the store's user_version once they all hold there: a later start
// of the same build skips them, any change to them (or a store from another build, or a restored copy)
// runs them again. Never 0, which is what a store without a mark reads.
std::int64_t schemaMark() {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    const auto add = [&hash](std::string_view text) {
        for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    };
    add(kSchema);
    for (const char* statement : kAddColumns) add(statement);
    return static_cast<std::int64_t>(hash & 0x7fffffffu) | 1;
}

// Brings the store's tables and columns up to date unless its mark says they already are.
Status ensureSchema(Database& db) {
    static const std::int64_t mark = schemaMark();
    if (auto stored = db.scalar<std::int64_t>("PRAGMA user_version"); stored && *stored == mark) return {};
    if (auto created = db.exec(kSchema); !created) return fail("schema: " + created.error().message);
    bool complete = true;
    for (const char* statement : kAddColumns) {
        // Failing because the column is there already is the usual case; anything else is tried again at the
        // next start.
        if (auto added = db.exec(statement); !added && added.error().message.find("duplicate column") == std::string::npos)
            complete = false;
    }
    if (complete) (void)db.exec("PRAGMA user_version = " + std::to_string(mark));
    return {};
}

// Emptied, in this order, when the teacher signs out or another account signs in.
constexpr std::array kWipeStatements = {
    "DELETE FROM local_attendance",
    "DELETE FROM local_opinions",
    "DELETE FROM local_opinion_histories",
    "DELETE FROM local_ai_logs",
    "DELETE FROM local_todos",
    "DELETE FROM local_counseling",
    "DELETE FROM local_curriculum",
    "DELETE FROM local_curriculum_versions",
    "DELETE FROM local_curriculum_standards",
    "DELETE FROM local_curriculum_achievement_levels",
    "DELETE FROM local_users",
    "DELETE FROM local_pinbays",
    "DELETE FROM local_knowledge",
    "DELETE FROM ravaru_drafts",
    "DELETE FROM local_ravaru_drafts_v2",
    "DELETE FROM local_teacher_assets",
    "DELETE FROM offline_registrations",
    "DELETE FROM local_offline_actions",
    "DELETE FROM local_students",
    "DELETE FROM local_teacher_classes",
    "DELETE FROM local_activity_log",
    "DELETE FROM local_subject_templates",
    "DELETE FROM local_subject_results",
    "DELETE FROM local_students_backup",
};

constexpr std::array kRetiredSeedDocs = {"builtin-tutorial", "builtin-manual"};

// Held for a whole refresh (snapshot and rename) and for the wipe's removal of the replica, so a refresh
// that took its snapshot before a wipe can never put the wiped account's roster back afterwards.
std::mutex replicaMu;

void removeSidecars(const fs::path& db) {
    std::error_code ec;
    fs::remove(fs::path(db.string() + "-wal"), ec);
    fs::remove(fs::path(db.string() + "-shm"), ec);
}

// Copies a quiescent store file over `target`. The target's old write-ahead log and shared-memory
// files go first: a stale log replayed over the copied pages would corrupt them.
Status restoreStoreFile(const fs::path& from, const fs::path& target) {
    removeSidecars(target);
    return fileio::copyReplacing(from, target, 0600);
}

// The temporary copies a refresh or a restore writes beside the replica and the main file: a process
// killed half-way leaves them (with their journal) holding a plain copy of the roster.
std::string tempCopyPrefix(const fs::path& store) { return store.filename().string() + ".tmp-"; }

void removeStaleTempCopies(const fs::path& store) {
    if (const int removed = fileio::removeByPrefix(store.parent_path(), tempCopyPrefix(store)); removed > 0)
        logLine("[DB] removed {} leftover temporary store copies", removed);
}


std::vector<fs::path> seedCandidates() {
    std::vector<fs::path> out;
    if (auto self = paths::executablePath()) out.push_back(self->parent_path() / "secure_local.db");
    for (const char* relative :
         {"build/bin/secure_local.db", "build\\bin\\secure_local.db", "secure_local.db",
          "../build/bin/secure_local.db", "../../build/bin/secure_local.db"})
        out.emplace_back(relative);
    return out;
}

// A consistent copy of the live store through SQLite's online backup, written beside the replica and
// renamed over it once complete, so the replica is never torn and never misses committed data that is
// still in the write-ahead log.
Status backupStore(const fs::path& source, const fs::path& replica) {
    OpenOptions sourceOptions;
    sourceOptions.flags = SQLITE_OPEN_READWRITE;
    auto from = MV_TRY(Connection::open(source, sourceOptions));

    const fs::path tmp = fileio::tempNameBeside(replica);
    struct RemoveTemp {
        const fs::path& path;
        bool keep = false;
        ~RemoveTemp() {
            if (keep) return;
            std::error_code ec;
            fs::remove(path, ec);
            removeSidecars(path);
        }
    } removeTemp{tmp};
    MV_TRY_STATUS(fileio::makePrivateStoreFile(tmp));

    {
        auto to = MV_TRY(Connection::open(tmp, OpenOptions{}));
        sqlite3_backup* backup = sqlite3_backup_init(to->handle(), "main", from->handle(), "main");
        if (backup == nullptr) return fail(sqlite3_errmsg(to->handle()));
        int rc = SQLITE_OK;
        for (int attempt = 0; attempt < 100; ++attempt) {
            rc = sqlite3_backup_step(backup, -1);
            if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) return fail(std::string("backup: ") + sqlite3_errstr(rc));
        // The replica is one self-contained file: no write-ahead log beside it.
        MV_TRY_STATUS(to->exec("PRAGMA journal_mode = DELETE"));
    }

    removeSidecars(replica);
    std::error_code ec;
    fs::rename(tmp, replica, ec);
    if (ec) return fail("rename " + replica.string() + ": " + ec.message());
    removeTemp.keep = true;
    fileio::syncDir(replica.parent_path());
    return {};
}

fs::path knowledgeFilesDir() {
    if (auto config = paths::configDir()) return *config / "Marovinta" / "knowledge_files";
    return "knowledge_files";
}

}  // namespace

fs::path secureDBPath() { return paths::appDataDir() / "secure_local.db"; }

std::optional<fs::path> secureDBReplicaPath() {
    if (auto dir = paths::replicaDir()) return *dir / "secure_local_backup.db";
    return std::nullopt;
}

OpenOptions secureDBOpenOptions() {
    OpenOptions options;
    options.busyTimeoutMs = 5000;
    // Deleted rows are overwritten with zeros rather than left in free space.
    options.pragmas = {"PRAGMA journal_mode = WAL;", "PRAGMA busy_timeout = 5000;",
                       "PRAGMA synchronous = NORMAL;", "PRAGMA secure_delete = ON;"};
    return options;
}

Status checkpointStore(Database& db) {
    auto connection = MV_TRY(db.lease());
    int logFrames = -1;
    int copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(connection->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                             &logFrames, &copied);
    if (rc != SQLITE_OK) return fail(std::string("checkpoint: ") + sqlite3_errstr(rc));
    return {};
}

// A main file without students may still hold settings and records written since the replica was
// taken (a teacher who removed every student): it is moved aside with its write-ahead log and
// shared-memory files, under one name and time, instead of being overwritten by the replica.
Status setAsideBeforeRestore(const fs::path& mainPath) {
    std::error_code ec;
    if (!fs::exists(mainPath, ec)) return {};
    const std::string aside = mainPath.string() + ".before-restore-" + nowLocalFormatted("%Y%m%d-%H%M%S");
    fs::rename(mainPath, aside, ec);
    if (ec) return fail("moving " + mainPath.string() + " aside: " + ec.message());
    for (const char* sidecar : {"-wal", "-shm"}) {
        const fs::path from(mainPath.string() + sidecar);
        if (!fs::exists(from, ec)) continue;
        fs::rename(from, aside + sidecar, ec);
        if (ec) logLine("[DB] moving {} aside failed: {}", from.string(), ec.message());
    }
    logLine("[DB] the store without students was kept as {}", aside);
    return {};
}

bool storeFileIsEmpty(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(file, ec)) return true;
    OpenOptions options;
    options.flags = SQLITE_OPEN_READWRITE;  // never create the file just to look at it
    auto connection = Connection::open(file, options);
    if (!connection) return true;
    const auto count = (*connection)->scalar<std::int64_t>("SELECT COUNT(*) FROM local_students");
    return !count || !*count || **count == 0;
}

namespace {

// A seed copy that an empty main file would be filled from.
bool seedToRestore(const fs::path& mainPath) {
    return std::ranges::any_of(seedCandidates(), [&](const fs::path& seed) {
        std::error_code ec;
        return fileio::hasContent(seed) && !fs::equivalent(seed, mainPath, ec);
    });
}

// Fills an empty main file from the replica, else from the first seed copy found.
void restoreIfEmpty(const fs::path& mainPath, const std::optional<fs::path>& replica) {
    bool mainEmpty = storeFileIsEmpty(mainPath);
    if (replica && mainEmpty && !storeFileIsEmpty(*replica)) {
        if (auto aside = setAsideBeforeRestore(mainPath); !aside)
            logLine("[DB] replica restore skipped: {}", aside.error().message);
        else if (auto restored = restoreStoreFile(*replica, mainPath); restored)
            logLine("[DB] restored the store from its replica");
        else
            logLine("[DB] replica restore failed: {}", restored.error().message);
        mainEmpty = storeFileIsEmpty(mainPath);
    }
    if (mainEmpty) {
        for (const fs::path& seed : seedCandidates()) {
            std::error_code ec;
            if (!fileio::hasContent(seed) || fs::equivalent(seed, mainPath, ec)) continue;
            if (auto restored = restoreStoreFile(seed, mainPath); restored)
                logLine("[DB] restored the store from seed {}", seed.string());
            else
                logLine("[DB] seed restore from {} failed: {}", seed.string(), restored.error().message);
            break;
        }
    }
}

Result<std::shared_ptr<Database>> openSecureDB(const fs::path& mainPath) {
    if (auto made = fileio::makePrivateStoreFile(mainPath); !made)
        logLine("[DB] store file mode: {}", made.error().message);
    return Database::open(mainPath, secureDBOpenOptions());
}

}  // namespace

Status initSecureDB(App& app) {
    const fs::path mainPath = secureDBPath();
    (void)fileio::makePrivateDir(mainPath.parent_path());
    removeStaleTempCopies(mainPath);
    const auto replica = secureDBReplicaPath();
    if (replica) {
        (void)fileio::makePrivateDir(replica->parent_path());
        std::lock_guard lock(replicaMu);
        removeStaleTempCopies(*replica);
        // A replica written by an older version may still be readable by others.
        if (fs::exists(*replica)) (void)fileio::makePrivateStoreFile(*replica);
    }

    // The usual start finds the store there: it is opened once, and the count that decides about a
    // restore is read through it (a second connection just to count was a noticeable part of a start).
    // Only when there is something to restore from is it closed again before the copy.
    std::shared_ptr<Database> db;
    if (fileio::hasContent(mainPath)) {
        if (auto opened = openSecureDB(mainPath)) {
            db = std::move(*opened);
            const auto count = db->scalar<std::int64_t>("SELECT COUNT(*) FROM local_students");
            const bool empty = !count || !*count || **count == 0;
            if (empty && ((replica && !storeFileIsEmpty(*replica)) || seedToRestore(mainPath))) db.reset();
        }
    }
    if (!db) {
        restoreIfEmpty(mainPath, replica);
        db = MV_TRY(openSecureDB(mainPath));
    }
    MV_TRY_STATUS(ensureSchema(*db));

    app.secureDB = std::move(db);
    migrateSecureDB(app);
    cleanupBuiltinSeedDocs(app);
    requeueUnfinishedWikiSyntheses(app);
    return {};
}

void addLocalUsersSchoolCodeColumn(App& app) {
    if (Database* db = app.store())
        (void)db->exec("ALTER TABLE local_users ADD COLUMN school_code TEXT DEFAULT ''");
}

void migrateSecureDB(App& app) {
    Database* db = app.store();
    if (db == nullptr) return;

    struct Row {
        std::string id, phone, phone2;
    };
    std::vector<Row> changed;
    {
        auto rows = db->prepare("SELECT id, parent_phone, parent_phone2 FROM local_students");
        if (!rows) {
            logLine("[DB] phone migration skipped: {}", rows.error().message);
            return;
        }
        // A value is still plain when decrypting it changes nothing; both sides are compared trimmed, so a
        // plain phone typed with blanks around it is not mistaken for cipher text.
        const auto encryptIfPlain = [](std::string& value) -> bool {
            const std::string_view trimmed = text::trimSpace(value);
            if (value.empty() || text::trimSpace(securecrypto::Decrypt(value)) != trimmed) return false;
            auto sealed = securecrypto::Encrypt(trimmed);
            if (!sealed) return false;
            value = std::move(*sealed);
            return true;
        };
        for (;;) {
            auto more = rows->step();
            if (!more || !*more) break;
            Row row{rows->text(0), rows->text(1), rows->text(2)};
            const bool first = encryptIfPlain(row.phone);
            const bool second = encryptIfPlain(row.phone2);
            if (first || second) changed.push_back(std::move(row));
        }
    }
    if (changed.empty()) return;

    const auto migrated = db->withTransaction([&](Connection& c) -> Status {
        for (const Row& row : changed) {
            auto updated = c.run("UPDATE local_students SET parent_phone = ?, parent_phone2 = ?, "
                                 "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                                 row.phone, row.phone2, row.id);
            if (!updated) logLine("[DB] phone migration of one student failed: {}", updated.error().message);
        }
        return {};
    });
    if (!migrated)
        logLine("[DB] phone migration failed: {}", migrated.error().message);
    else
        logLine("[DB] encrypted the parents' phones of {} students", changed.size());
}

void cleanupBuiltinSeedDocs(App& app) {
    Database* db = app.store();
    if (db == nullptr) return;
    for (const char* id : kRetiredSeedDocs) {
        const auto removed = db->run("DELETE FROM local_knowledge WHERE id = ?", id);
        if (removed && *removed > 0) deleteKnowledgeDocumentIndex(app, id);
    }
    std::error_code ec;
    fs::remove(knowledgeFilesDir() / "builtin-manual.pdf", ec);
}

void ReplicateToBackup(App&) {
    const auto config = paths::configDir();
    const auto replica = secureDBReplicaPath();
    if (!config || !replica) return;
    const fs::path mainPath = *config / "Marovinta" / "secure_local.db";
    if (!fileio::hasContent(mainPath)) return;
    (void)fileio::makePrivateDir(replica->parent_path());
    std::lock_guard lock(replicaMu);
    if (auto copied = backupStore(mainPath, *replica); !copied)
        logLine("[DB] replica refresh failed: {}", copied.error().message);
}

void checkpointStores(App& app) {
    const std::pair<const char*, std::shared_ptr<Database>> stores[] = {
        {"secure_local.db", app.secureDB}, {"knowledge_rag.db", knowledgeIndexDatabase(app)}};
    for (const auto& [name, db] : stores) {
        if (!db) continue;
        if (auto done = checkpointStore(*db); !done) logLine("[DB] {} {}", name, done.error().message);
    }
}

Status ClearAllLocalData(App& app) {
    if (Database* db = app.store()) {
        for (const char* statement : kWipeStatements) {
            if (auto wiped = db->run(statement); !wiped)
                logLine("[DB] {} failed: {}", statement, wiped.error().message);
        }
    }
    clearKnowledgeIndex(app);
    (void)ClearPersonalProfile(app);

    // The replica holds the same account's roster; left in place, the next start would restore it.
    if (const auto replica = secureDBReplicaPath()) {
        std::lock_guard lock(replicaMu);
        std::error_code ec;
        fs::remove(*replica, ec);
        removeSidecars(*replica);
        removeStaleTempCopies(*replica);
    }
    // The deleted rows are still in the write-ahead log until it is folded into the file and emptied.
    checkpointStores(app);
    logLine("[DB] local data cleared");
    return {};
}

}  // namespace mv
