// The local knowledge index (knowledge_rag.db) and its engine.
#pragma once

#include "util/result.hpp"

namespace mv {

class App;

// Opens the knowledge index and starts the wiki synthesiser; sets app.rag and app.wikiSynth.
Status initLocalRAG(App& app);

}  // namespace mv
