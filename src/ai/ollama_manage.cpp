#include "ai/ollama_manage.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

void maybeAutoUpdateOllama(App&) { logLine("[Ollama] automatic upgrade is not built yet"); }

}  // namespace mv
