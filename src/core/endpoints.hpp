// Resolution of the service base addresses (sync, admin, update, student web).
#pragma once

namespace mv {

class App;

void resolveEndpointsAtStartup(App& app);

}  // namespace mv
