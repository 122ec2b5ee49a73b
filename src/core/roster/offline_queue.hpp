// The offline action queue of school mode: sign-ups and roster calls kept in the main store while the
// school server cannot be reached, their replay (sign-ups first, then calls in the order they were made),
// and the replay loop that runs for the life of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string_view>

#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;
struct RegisterRequest;

// Keeps a sign-up made while the school server could not be reached (encrypted) for the next replay.
Status QueueOfflineRegistration(App &app, const RegisterRequest &request);

// Keeps one school-server call: `method` POST, PUT or DELETE, `path` relative to the server's base address
// (beginning with exactly one "/"), `jsonBody` "" for none. In personal mode nothing is kept and the call
// succeeds, since there is no school server to tell. Wakes the replay loop, which sends it at once when
// the server answers.
Status QueueOfflineAction(App &app, std::string_view method, std::string_view path,
                          std::string_view jsonBody);

// One replay of everything queued. Returns at once when another replay is running; never fails: what
// cannot be delivered now stays for the next one.
void SyncOfflineData(App &app);

// Queued roster calls (paths containing "/api/core/users"); 0 without the store or on an error.
std::int64_t GetQueueLength(App &app);

// Drops every queued roster call; other queued calls stay.
Status ClearUserQueue(App &app);

// The replay loop: every 15 s, and at once after each queued call, a replay when the mode is not personal
// and the school server answers. Never returns.
void runOfflineReplayLoop(App &app);

// The same loop with another interval, ending when `stop` is requested.
void runOfflineReplayLoop(App &app, std::chrono::milliseconds interval, std::stop_token stop);

// QueueOfflineAction, SyncOfflineData, GetQueueLength and ClearUserQueue for the interface.
void registerOfflineQueueOps(OpRegistry &ops, App &app);

} // namespace mv
