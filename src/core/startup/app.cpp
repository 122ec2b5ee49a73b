/*
 * Holds the state that the program's threads share, with one mutex per group: stateMu for the
 * AppState fields, knowledgeMu_ for access to the knowledge index, and chosenPathsMu_ for both
 * path sets. Readers get copies, and setters that change several fields do so under one lock, so a
 * snapshot does not mix old and new values.
 */
#include "core/startup/app.hpp"

namespace mv {

App::App() { state_.apiBase = defaultApiBase; }

// Out of line so the forward-declared members are complete where they are destroyed.
App::~App() {
    // Background work uses every other member: it ends before any of them does.
    backgroundJobs.waitAll();
    // The worker takes what is queued, then its loop ends.
    hwpTaskChan.close();
    // Joining a thread that was never started would throw, hence the test.
    if (hwpWorkerThread.joinable()) hwpWorkerThread.join();
}

// A flag and not a counter: a single release ends the hold however often it was set.
void App::holdKnowledgeIndex() {
    std::lock_guard lock(knowledgeMu_);
    knowledgeHeld_ = true;
}

void App::releaseKnowledgeIndex() {
    {
        std::lock_guard lock(knowledgeMu_);
        knowledgeHeld_ = false;
    }
    // Notified after unlocking, so woken threads do not run straight into a held mutex.
    knowledgeReady_.notify_all();
}

std::shared_ptr<knowledge::LocalRAG> App::knowledgeIndex() const {
    std::unique_lock lock(knowledgeMu_);
    // Returns at once when nothing holds the index; otherwise it blocks without a time limit, so
    // each hold needs a later release.
    knowledgeReady_.wait(lock, [this] { return !knowledgeHeld_; });
    return rag;
}

AppState App::state() const {
    std::lock_guard lock(stateMu);
    return state_;
}

void App::setApiBase(std::string value) {
    std::lock_guard lock(stateMu);
    state_.apiBase = std::move(value);
}

void App::setAuthToken(std::string value) {
    std::lock_guard lock(stateMu);
    state_.authToken = std::move(value);
}

void App::setSchoolCode(std::string value) {
    std::lock_guard lock(stateMu);
    state_.schoolCode = std::move(value);
}

void App::setAppMode(std::string value) {
    std::lock_guard lock(stateMu);
    state_.appMode = std::move(value);
}

void App::setModeAndApiBase(std::string mode, std::string apiBase) {
    std::lock_guard lock(stateMu);
    state_.appMode = std::move(mode);
    state_.apiBase = std::move(apiBase);
}

void App::setDownloadedUpdate(std::string installerPath, std::string version, std::string sha256) {
    std::lock_guard lock(stateMu);
    state_.downloadedInstallerPath = std::move(installerPath);
    state_.downloadedVersion = std::move(version);
    state_.downloadedSha256 = std::move(sha256);
}

void App::setSession(std::string apiBase, std::string authToken, std::string schoolCode) {
    std::lock_guard lock(stateMu);
    state_.apiBase = std::move(apiBase);
    state_.authToken = std::move(authToken);
    state_.schoolCode = std::move(schoolCode);
}

// Paths are kept exactly as given, so wasChosen matches only the identical spelling.
void App::rememberChosenPath(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(chosenPathsMu_);
    chosenPaths_.insert(path);
}

bool App::wasChosen(const std::string& path) const {
    std::lock_guard lock(chosenPathsMu_);
    return chosenPaths_.contains(path);
}

void App::rememberWrittenPath(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(chosenPathsMu_);
    writtenPaths_.insert(path);
}

bool App::wasWritten(const std::string& path) const {
    std::lock_guard lock(chosenPathsMu_);
    return writtenPaths_.contains(path);
}

}  // namespace mv
