#include "ai/ai_ops.hpp"

#include <string>

#include "ai/ollama_manage.hpp"
#include "core/app.hpp"
#include "rpc/op_registry.hpp"

namespace mv {

void registerAIOps(OpRegistry& ops, App& app) {
    // The local model server. Each call runs on the caller's thread; a model download holds it until the
    // download ends.
    ops.add("CheckOllama", [] { return CheckOllama(); });
    ops.add("InstallOllama", [] { return InstallOllama(); });
    ops.add("StartOllama", [] { return StartOllama(); });
    ops.add("StopOllama", [] { return StopOllama(); });
    ops.add("UpdateOllama", [] { return UpdateOllama(); });
    ops.add("GetLocalModelsDetail", [&app] { return GetLocalModelsDetail(app); });
    ops.add("GetLocalModels", [&app] { return GetLocalModels(app); });
    ops.add("DeleteLocalModel", [&app](std::string name) { return DeleteLocalModel(app, name); });
    ops.add("PullModel", [&app](std::string name) { return PullModel(app, name); });
}

}  // namespace mv
