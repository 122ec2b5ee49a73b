#include "ai/ai_ops.hpp"

#include <string>

#include "ai/airouting.hpp"
#include "ai/local_generation.hpp"
#include "ai/ollama_manage.hpp"
#include "core/startup/app.hpp"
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

    // The AI gateway. Blocking generations run on the caller's thread; a stream returns at once and
    // delivers its text as "ai:*" events.
    ops.add("GenerateAISync", [&app](std::string model, std::string prompt) { return GenerateAISync(app, model, prompt); });
    ops.add("GenerateAISyncTiered", [&app](std::string model, std::string prompt, std::string tier, std::string taskType) {
        return GenerateAISyncTiered(app, model, prompt, tier, taskType);
    });
    ops.add("GenerateAIStream", [&app](std::string model, std::string systemPrompt, std::string prompt) {
        GenerateAIStream(app, model, systemPrompt, prompt);
    });
    ops.add("GenerateAIStreamTiered", [&app](std::string model, std::string systemPrompt, std::string prompt,
                                             std::string tier, std::string taskType) {
        GenerateAIStreamTiered(app, model, systemPrompt, prompt, tier, taskType);
    });
    ops.add("CancelAIGenerate", [&app] { CancelAIGenerate(app); });
    ops.add("ExtractKeywordsLocalAI", [&app](std::string sentence) { return ExtractKeywordsLocalAI(app, sentence); });
}

}  // namespace mv
