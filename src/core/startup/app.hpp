// The one application object: shared state of every subsystem and the lock that guards it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "documents/hwp/hwp_task.hpp"
#include "records/neis/neis_record.hpp"
#include "util/background_jobs.hpp"
#include "util/cancel.hpp"
#include "util/channel.hpp"

namespace mv {

class Database;
struct ResolvedEndpoints;
namespace platform {
class Shell;
}  // namespace platform
namespace knowledge {
class LocalRAG;
class WikiSynth;
}  // namespace knowledge

// The six fields that background tasks and interface calls both write; always copied out together.
struct AppState {
    std::string apiBase;
    std::string authToken;
    std::string schoolCode;
    std::string appMode;  // "", "school" or "personal"
    std::string downloadedInstallerPath;
    std::string downloadedVersion;
    std::string downloadedSha256;  // the installer's digest when it passed verification
};

class App {
public:
    static constexpr const char* defaultApiBase = "http://127.0.0.1:5200";

    App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App();

    // --- fields written once during startup, read-only afterwards -----------------------------
    platform::Shell* ctx = nullptr;
    // The origins the shell serves the interface from ("http://127.0.0.1:<port>", "http://localhost:<port>");
    // set before startup, so local servers of ours can let the interface in and nobody else.
    std::vector<std::string> interfaceOrigins;
    std::shared_ptr<Database> secureDB;
    std::shared_ptr<knowledge::LocalRAG> rag;
    std::shared_ptr<knowledge::WikiSynth> wikiSynth;

    // The knowledge index is opened after the first answer: `holdKnowledgeIndex` before that answer,
    // `releaseKnowledgeIndex` once `rag` is set (or failed to be). Readers take `knowledgeIndex()`, which
    // waits for a held index; without a hold it is `rag` as it stands.
    void holdKnowledgeIndex();
    void releaseKnowledgeIndex();
    std::shared_ptr<knowledge::LocalRAG> knowledgeIndex() const;

    // The main store, or nullptr while it is not open.
    Database* store() const { return secureDB.get(); }

    // --- stateMu: copy in or out, never held across a store call, a request or a dialog -------
    AppState state() const;
    void setApiBase(std::string value);
    void setAuthToken(std::string value);
    void setSchoolCode(std::string value);
    void setAppMode(std::string value);
    // Mode and base address change together, so no reader sees one without the other.
    void setModeAndApiBase(std::string mode, std::string apiBase);
    void setDownloadedUpdate(std::string installerPath, std::string version, std::string sha256);
    // Replaces base address, token and school code together (login and logout change them at once).
    void setSession(std::string apiBase, std::string authToken, std::string schoolCode);

    // --- resolved endpoints (owned by the endpoint resolver) -----------------------------------
    std::mutex endpointsMu;
    std::shared_ptr<const ResolvedEndpoints> resolvedEndpoints;
    std::chrono::system_clock::time_point endpointsFetched{};

    // --- HWP automation worker ----------------------------------------------------------------
    Channel<HwpTask> hwpTaskChan{1};
    std::once_flag hwpWorkerOnce;
    std::shared_ptr<platform::AutomationObject> hwpObject;  // worker thread only
    HwpAutomation hwpAutomation;                            // set before the worker starts
    HwpProcessBook hwpProcesses;
    std::thread hwpWorkerThread;                            // ends when hwpTaskChan is closed

    // --- paths the teacher chose in a file dialog of this run ----------------------------------
    void rememberChosenPath(const std::string& path);
    bool wasChosen(const std::string& path) const;
    // --- files the program itself wrote in this run (a save-as, a download, a filled form) ---------
    void rememberWrittenPath(const std::string& path);
    bool wasWritten(const std::string& path) const;

    // --- streamed AI generation ---------------------------------------------------------------
    std::mutex aiCancelMu;
    CancelHandle aiCancel;
    std::vector<CancelHandle> aiBlockingCalls;  // blocking generations in flight, under aiCancelMu
    // The gateway's own bookkeeping: stream tasks emit under aiEmitMu (so nothing of a cancelled stream
    // follows the start of the next), and count themselves in aiStreamsRunning for a clean exit.
    std::mutex aiEmitMu;
    std::mutex aiStreamsMu;
    std::condition_variable aiStreamsDone;
    int aiStreamsRunning = 0;

    // --- work started in the background (to-dos from a newly indexed document) -------------------
    // Waited for when the App ends; shutdownApp gives them a moment after cancelling model calls.
    BackgroundJobs backgroundJobs;
    // --- self-update: the versions whose download is running (one download per version at a time) ---
    std::mutex updateDownloadsMu;
    std::set<std::string> updateDownloadsRunning;
    std::atomic<bool> updateHandOverStarted = false;  // the program is about to quit for an installer
    // --- personal roster backup: the session token whose backup was pulled in this run ---------
    std::mutex personalPullMu;
    std::string personalPulledToken;

    // --- NEIS paste session -------------------------------------------------------------------
    std::mutex pasteMu;
    std::vector<NeisAutoInputRecord> pasteQueue;
    std::size_t pasteIdx = 0;
    bool pasteActive = false;

private:
    mutable std::mutex knowledgeMu_;
    mutable std::condition_variable knowledgeReady_;
    bool knowledgeHeld_ = false;

    mutable std::mutex stateMu;
    AppState state_;
    mutable std::mutex chosenPathsMu_;
    std::set<std::string> chosenPaths_;
    std::set<std::string> writtenPaths_;  // under chosenPathsMu_
};

}  // namespace mv
