// Management of the local model server: finding, installing, starting, stopping and upgrading it, and
// listing (with a month-long cache in the settings), deleting and downloading its models.
//
// The executable is looked for, in order:
//   1. "ollama" on PATH;
//   2. when LOCALAPPDATA is set (a Windows-style per-user tree): LOCALAPPDATA/Programs/Ollama/ollama,
//      then LOCALAPPDATA/Ollama/ollama;
//   3. the user's own program folder, HOME/.local/bin/ollama, where a per-user install on Linux puts it
//      and which a desktop session's PATH often lacks;
//   4. when ProgramFiles is set: ProgramFiles/Ollama/ollama.
// Installing and upgrading go through the package manager "winget" with the package "Ollama.Ollama";
// where that program is missing, the operations say so and nothing is fetched in its place.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/ollama_client.hpp"
#include "util/result.hpp"

namespace mv {

class App;

using ollama::LocalModelInfo;

// What the settings screen shows of the server. `path` and `error` are left out of the JSON when
// empty; `error` is a message for the teacher and may come with `installed` true.
struct OllamaStatus {
    bool installed = false;
    bool running = false;
    std::string path;
    std::string error;
};
void to_json(nlohmann::json& j, const OllamaStatus& s);

struct PullModelResult {
    bool success = false;
    std::string model;
    std::string error;  // left out of the JSON when empty
};
void to_json(nlohmann::json& j, const PullModelResult& r);

// The server's executable (search order above); the error "ollama not found" when there is none.
Result<std::filesystem::path> findOllamaPath();

// Installed when the executable is found; running when "/api/tags" answers 200 within 3 s.
OllamaStatus CheckOllama();
OllamaStatus InstallOllama();
// Starts "ollama serve" detached (it outlives this program) and waits until it answers.
OllamaStatus StartOllama();
// Ends every "ollama" process of this user with its children, then asks whether the server still answers.
OllamaStatus StopOllama();
OllamaStatus UpdateOllama();

// How long StartOllama waits for a freshly started server: `tries` checks, `interval` apart.
struct ServerWait {
    int tries = 30;
    std::chrono::milliseconds interval{500};
};
OllamaStatus StartOllama(const ServerWait& wait);

// Upgrades the server once at start when the last automatic upgrade is 24 hours old or more (or none
// is recorded). Silent: nothing is reported, whatever happens. `now` is the clock's reading, given by
// tests.
void maybeAutoUpdateOllama(App& app);
void maybeAutoUpdateOllama(App& app, std::chrono::system_clock::time_point now);

// The installed models: the list cached in the settings while it is from the current month, else the
// server's list (cached when not empty), else, when the server cannot be asked, the cached list of any
// month. `now` picks the month, given by tests.
std::vector<LocalModelInfo> GetLocalModelsDetail(App& app);
std::vector<LocalModelInfo> GetLocalModelsDetail(App& app, std::chrono::system_clock::time_point now);
std::vector<std::string> GetLocalModels(App& app);

// True when the server answered 200 or 404 (a model it does not know is as good as removed).
bool DeleteLocalModel(App& app, std::string_view name);
// Runs "ollama pull NAME" and waits for it, however long the download takes.
PullModelResult PullModel(App& app, std::string_view name);

// A model name that can go to the server's program as an argument: letters, digits, ".", "_", ":",
// "/", "+" and "-", not starting with "-" (which the program would read as an option).
bool isValidModelName(std::string_view name);

// Settings keys of this module.
inline constexpr const char* kOllamaLastUpdateCheckKey = "ollama_last_update_check";
inline constexpr const char* kOllamaTagsCacheMonthKey = "ollama_tags_cache_month";
inline constexpr const char* kOllamaTagsCacheValueKey = "ollama_tags_cache_value";

}  // namespace mv
