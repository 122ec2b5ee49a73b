/*
 * Binds operation names to the functions for secrets, settings, mode, profile, session, lock time,
 * school and wipe. Each handler only passes its arguments on and returns the function's result, so
 * checks and error texts belong in those functions. The names are the contract with the callers of
 * the registry; renaming one here breaks whoever calls it by name.
 */
#include "core/store/store_ops.hpp"

#include <cstdint>
#include <string>

#include "core/startup/app.hpp"
#include "core/store/secret_store.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

// The handlers keep a reference to `app`, so it must outlive the registry.
void registerStoreOps(OpRegistry& ops, App& app) {
    // The secret operations take no `app`: they do not go through the application's open store.
    ops.add("SetSecret", [](std::string name, std::string value) { return SetSecret(name, value); });
    ops.add("GetSecret", [](std::string name) { return GetSecret(name); });
    ops.add("DeleteSecret", [](std::string name) { return DeleteSecret(name); });

    // Returns nothing, because a failed replication is only logged and the caller cannot learn of
    // it here.
    ops.add("ReplicateToBackup", [&app] { ReplicateToBackup(app); });
    ops.add("ClearAllLocalData", [&app] { return ClearAllLocalData(app); });

    ops.add("GetAppMode", [&app] { return GetAppMode(app); });
    ops.add("SetAppMode", [&app](std::string mode) { return SetAppMode(app, mode); });
    ops.add("ClearAppMode", [&app] { return ClearAppMode(app); });
    ops.add("IsPersonalMode", [&app] { return IsPersonalMode(app); });

    ops.add("GetPersonalProfile", [&app] { return GetPersonalProfile(app); });
    ops.add("HasPersonalProfile", [&app] { return HasPersonalProfile(app); });
    ops.add("SavePersonalProfile",
            [&app](PersonalProfile profile) { return SavePersonalProfile(app, std::move(profile)); });
    ops.add("VerifyPersonalLocalLogin", [&app](std::string loginId, std::string password) {
        return VerifyPersonalLocalLogin(app, loginId, password);
    });
    ops.add("ChangePersonalLocalPassword", [&app](std::string current, std::string next) {
        return ChangePersonalLocalPassword(app, current, next);
    });
    ops.add("HasPersonalCredentials", [&app] { return HasPersonalCredentials(app); });
    ops.add("ClearPersonalProfile", [&app] { return ClearPersonalProfile(app); });

    ops.add("GetPersonalSession", [&app] { return GetPersonalSession(app); });
    // The session is taken by value, so the handler owns it while a possible wipe of the local
    // data runs.
    ops.add("SavePersonalSession",
            [&app](PersonalSession session) { return SavePersonalSession(app, session); });
    ops.add("CheckAccountLocalData", [&app](std::string email) { return CheckAccountLocalData(app, email); });

    ops.add("GetLockTimeout", [&app] { return GetLockTimeout(app); });
    ops.add("SetLockTimeout", [&app](std::int64_t minutes) { return SetLockTimeout(app, minutes); });
    ops.add("GetSchoolCode", [&app] { return GetSchoolCode(app); });
    ops.add("GetSchoolName", [&app] { return GetSchoolName(app); });
}

}  // namespace mv
