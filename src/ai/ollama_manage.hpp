// Management of the local model server and its models.
#pragma once

namespace mv {

class App;

// Upgrades the local model server once at start when the last upgrade is 24 hours old or more.
void maybeAutoUpdateOllama(App& app);

}  // namespace mv
