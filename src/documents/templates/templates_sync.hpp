// Form templates shared through the school server ("/api/core/templates") in school mode: a save is
// pushed, a deletion passed on, and the server's list pulled into the library, matched by content hash.
// Nothing runs in personal mode, without a token or without a server address.
#pragma once

#include <string>

#include "util/result.hpp"

namespace mv {

class App;

Status PushTemplate(App& app, const std::string& id);
// The number of templates added or replaced.
Result<int> PullTemplates(App& app);
Status deleteRemoteTemplate(App& app, const std::string& id);

}  // namespace mv
