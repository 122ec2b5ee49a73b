// The offline action queue of school mode and its replay loop.
#pragma once

namespace mv {

class App;

// Replays queued school-server calls every 15 s for the life of the process.
void runOfflineReplayLoop(App& app);

}  // namespace mv
