#include "knowledge/local_rag.hpp"

#include "core/app.hpp"
#include "util/log.hpp"

namespace mv {

Status initLocalRAG(App&) {
    logLine("[RAG] knowledge index is not built yet");
    return {};
}

}  // namespace mv
