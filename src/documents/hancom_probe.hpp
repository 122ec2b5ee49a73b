// Probe of the word processor's installation, run once at start-up.
#pragma once

namespace mv {

class App;

void probeHancomAtStartup(App& app);

}  // namespace mv
