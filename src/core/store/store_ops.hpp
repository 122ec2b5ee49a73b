// The interface's operations on the local store: secrets, settings, mode, personal profile and session,
// idle lock, school code and name, replica and wipe.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerStoreOps(OpRegistry& ops, App& app);

}  // namespace mv
