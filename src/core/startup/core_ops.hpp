// Operations of the application core that the interface calls.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerCoreOps(OpRegistry& ops, App& app);

}  // namespace mv
