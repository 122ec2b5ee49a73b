// The document operations the interface calls by name.
#pragma once

namespace mv {

class App;
class OpRegistry;

void registerDocumentOps(OpRegistry& ops, App& app);

}  // namespace mv
