// The local NEIS bridge: serves finished record texts to the NEIS pages' bookmarklets.
#pragma once

namespace mv {

class App;

void startLocalNeisBridgeServer(App& app);

}  // namespace mv
