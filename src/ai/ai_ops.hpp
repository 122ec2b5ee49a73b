// The AI engine's operations for the interface.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerAIOps(OpRegistry& ops, App& app);

}  // namespace mv
