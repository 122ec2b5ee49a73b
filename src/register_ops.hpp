// Every subsystem's operations, registered once at start.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerAllOps(OpRegistry& ops, App& app);

}  // namespace mv
