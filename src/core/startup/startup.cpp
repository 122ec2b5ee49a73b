#include "core/startup/startup.hpp"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "accounts/updater.hpp"
#include "ai/airouting.hpp"
#include "ai/ollama_manage.hpp"
#include "core/startup/app.hpp"
#include "core/services/autostart.hpp"
#include "core/services/endpoints.hpp"
#include "core/roster/offline_queue.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "core/services/system_status.hpp"
#include "documents/hwp/hancom_probe.hpp"
#include "documents/hwp/hwp_worker.hpp"
#include "knowledge/local_rag.hpp"
#include "records/neis/neis_bridge.hpp"
#include "securecrypto/securecrypto.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

// Start-up failures go straight to standard output, outside the log ring, as the product always did.
void printFailure(const char* prefix, const Error& error) {
    std::printf("%s %s\n", prefix, error.message.c_str());
    std::fflush(stdout);
}

template <class F>
void background(F&& task) {
    std::thread(std::forward<F>(task)).detach();
}

}  // namespace

void startup(App& app, platform::Shell& shell, const StartupOptions& options) {
    app.ctx = &shell;

    // Ending the engines an earlier run left and probing the word processor read the whole process table
    // and the disk: the worker does both on its own thread before its first job, so every HWP job still
    // comes after them while the rest of the start goes on.
    startHwpWorker(app, [&app] {
        endStrayHwpProcesses();
        probeHancomAtStartup(app);
    });

    // The knowledge index (created in a new home, its chunks read into memory otherwise) is not needed by
    // the first screen: with the background tasks it waits for the first answer, and knowledge calls
    // made before then wait for it.
    const auto openKnowledgeIndex = [&app] {
        if (auto rag = initLocalRAG(app); !rag) printFailure("[RAG] Failed to initialize local RAG engine:", rag.error());
    };
    const bool deferIndex = options.backgroundTasks && options.afterFirstAnswer;
    if (deferIndex) app.holdKnowledgeIndex();
    else openKnowledgeIndex();

    if (auto key = securecrypto::InitKey(); !key) printFailure("[Security] Failed to init local crypto key:", key.error());

    // Without a loaded key the store stays closed, so no sensitive value is ever written in plain text.
    if (securecrypto::KeyLoaded()) {
        if (auto db = initSecureDB(app); !db) printFailure("[DB] Failed to initialize secure db:", db.error());
    }
    if (app.store() != nullptr) addLocalUsersSchoolCodeColumn(app);

    (void)ensureSettingsTable(app);
    loadAppMode(app);

    if (!options.backgroundTasks) return;
    if (options.startTray) background(options.startTray);
    auto rest = [&app, openKnowledgeIndex, deferIndex] {
        if (deferIndex)
            background([&app, openKnowledgeIndex] {
                openKnowledgeIndex();
                app.releaseKnowledgeIndex();
            });
        background([] { registerStartAtLogin(); });
        background([&app] { runOfflineReplayLoop(app); });
        background([&app] { resolveEndpointsAtStartup(app); });
        background([&app] { checkSystemStatusAndAct(app); });
        background([&app] { StartPeriodicUpdateCheck(app); });
        background([&app] { maybeAutoUpdateOllama(app); });
        background([&app] { startLocalNeisBridgeServer(app); });
    };
    if (options.afterFirstAnswer) options.afterFirstAnswer(rest);
    else rest();
}

void shutdownApp(App& app) {
    // A cancelled stream ends within a moment (its request and any proof-reading pass are cut off);
    // a stream that still does not end is not waited for longer than this.
    constexpr auto kStreamEndLimit = std::chrono::seconds(3);
    CancelAIGenerate(app);
    if (!waitForAIStreams(app, kStreamEndLimit)) logLine("[AI] a stream was still running at exit");
    if (!app.backgroundJobs.waitFor(kStreamEndLimit)) logLine("[App] background work was still running at exit");
    // The process leaves without ending its threads: the word processor kept for the next job goes now.
    stopHwpWorker(app);
    // The process leaves without closing its stores; fold their logs in so nothing deleted stays there.
    checkpointStores(app);
}

}  // namespace mv
