// Self-update: the periodic check, download and installation hand-over.
#pragma once

namespace mv {

class App;

void startPeriodicUpdateCheck(App& app);

}  // namespace mv
