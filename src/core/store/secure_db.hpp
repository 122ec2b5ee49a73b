// The main store "secure_local.db": opening, restore, schema, migrations, replica and wipe.
#pragma once

#include <filesystem>
#include <optional>

#include "util/result.hpp"

namespace mv {

class App;
class Database;
struct OpenOptions;

// "secure_local.db" in the application data folder.
std::filesystem::path secureDBPath();

// "secure_local_backup.db" in ~/.marovinta; nothing without a home folder.
std::optional<std::filesystem::path> secureDBReplicaPath();

// The connection settings of the main store: busy timeout 5000 ms, write-ahead log, synchronous NORMAL.
OpenOptions secureDBOpenOptions();

// A store file counts as empty when it does not exist, cannot be opened, or has no student.
bool storeFileIsEmpty(const std::filesystem::path& file);

// Opens, restores, creates and migrates the main store and sets `app.secureDB`.
Status initSecureDB(App& app);

// Start-up step: "ALTER TABLE local_users ADD COLUMN school_code TEXT DEFAULT ''", failure ignored.
void addLocalUsersSchoolCodeColumn(App& app);

// Moves parents' phones still stored in plain text into cipher text.
void migrateSecureDB(App& app);

// Removes the retired built-in knowledge documents from the store, the knowledge index and the disk.
void cleanupBuiltinSeedDocs(App& app);

// Refreshes the replica from the main store (a consistent online copy); failures are only logged.
void ReplicateToBackup(App& app);

// Wipes the account's local data (the fixed table list, the knowledge index, the personal settings, the
// replica and any temporary replica copies), then checkpoints the stores. Always succeeds.
Status ClearAllLocalData(App& app);

// Folds the write-ahead log into the store file and empties it (TRUNCATE), so rows deleted since the
// last checkpoint leave no copy behind in the log.
Status checkpointStore(Database& db);

// Checkpoints the main store and the knowledge index; run after a wipe and on a clean exit. Failures
// (a reader still busy) are only logged.
void checkpointStores(App& app);

}  // namespace mv
