// The knowledge index's operations for the interface: indexing, removing and listing documents, and the
// hybrid search.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerKnowledgeOps(OpRegistry& ops, App& app);

}  // namespace mv
