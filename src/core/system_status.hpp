// The system status of the sync service and the start-up check that acts on it.
#pragma once

namespace mv {

class App;

void checkSystemStatusAndAct(App& app);

}  // namespace mv
