// The single HWP automation worker: the one gate to the word processor.
#pragma once

namespace mv {

class App;

// Ends word-processor automation instances an earlier run left behind (no visible window).
void endStrayHwpProcesses();

// Starts the worker once (guarded by app.hwpWorkerOnce), as a background task.
void startHwpWorker(App& app);

}  // namespace mv
