// The roster's operations for the interface.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerRosterOps(OpRegistry& ops, App& app);

}  // namespace mv
