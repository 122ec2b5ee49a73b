// Operations of the accounts subsystem that the interface calls.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerAccountOps(OpRegistry& ops, App& app);

}  // namespace mv
