// Where a cloud AI request goes and which credential it carries (personal account, school server, or
// the admin web while the school server cannot be reached), and the teacher's consent to cloud AI.
#pragma once

#include <string>

#include "util/cancel.hpp"
#include "util/http.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// An unsent POST of `body` (JSON bytes, unchanged) to the AI proxy, governed by `cancel` when given.
// Fails in personal mode without a signed-in account.
Result<http::Request> buildAIProxyRequest(App& app, const CancelHandle& cancel, std::string body);

// Whether student-related text may go to cloud AI: the personal account's flag; always true in school
// mode, where the school's administrator decides.
bool GetCloudAIConsent(App& app);
// Stores the personal account's consent with the service, then locally.
Status SetCloudAIConsent(App& app, bool consent);

}  // namespace mv
