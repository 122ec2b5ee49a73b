// The personal roster backup on the sync service: the whole roster pushed as one JSON text and pulled
// back into the roster on this computer (the service's copy wins, row by row).
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "accounts/personal_cloud.hpp"
#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

// Uploads the roster. Until a pull of the signed-in account has succeeded in this run, pulls first and
// pushes only when that pull succeeded: a roster that was never reconciled with the backup (a fresh
// computer, a failed pull) must not replace it.
PersonalSimpleResult PushPersonalSync(App& app);

// Downloads the backup and merges it into the roster.
PersonalSimpleResult PullPersonalSync(App& app);

// Writes every entry of `list` in one transaction (all or nothing); the number written. An entry
// without an id takes the id of the local student with the same grade, class, number and name, else a
// new "local_" id.
Result<std::int64_t> mergeLocalStudents(App& app, const nlohmann::json& list);

void registerPersonalSyncOps(OpRegistry& ops, App& app);

}  // namespace mv
