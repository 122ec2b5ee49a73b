// The HWP engine: a Node program beside ours ("hwp-engine/engine.mjs" on the pinned HWP library) that
// keeps one document open and answers one JSON line per request. One engine serves the jobs of a short
// run (the worker keeps it while jobs follow one another).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "util/result.hpp"

namespace mv::hwp {

namespace fs = std::filesystem;

// An engine lives for a few jobs: the library's code runs as first compiled, without the optimising
// recompilation that would otherwise burn several processor seconds in the background (jobs on a warm
// engine measured no slower with it).
inline constexpr const char* kEngineNodeFlag = "--liftoff-only";

// node, found once on PATH and kept as an absolute path with links resolved; also runs the document
// reader's scripts.
std::optional<fs::path> nodeProgram();

struct EngineInstall {
    fs::path node;    // absolute path of the node program
    fs::path folder;  // the engine's folder
    std::string version;  // the HWP library's version
};

// The engine folder beside the program ("hwp-engine" next to it, or one folder up for the programs of
// the test and benchmark folders) with its script and library, and node on PATH resolved to an absolute
// path. Nothing when either is missing.
std::optional<EngineInstall> findEngine();

// A running engine: node with the engine's script, started by the program `starter` ("--parent").
struct EngineProcess {
    platform::ProcessInfo process;
    pid_t starter = 0;  // 0 when the command line names none
};

// The running engine processes of the current user, found by their command line.
std::vector<EngineProcess> listEngineProcesses();

class Engine {
public:
    // Starts an engine and waits for its ready line.
    static Result<std::unique_ptr<Engine>> start();

    // One request: {"op": op, ...args}; the answer's result, or its error text.
    Result<nlohmann::json> request(const std::string& op, nlohmann::json args = nlohmann::json::object());

    // The same in two halves, so several requests can be under way at once (the engine answers in
    // order): send returns the request's number, answer waits for that request's answer.
    Result<long> send(const std::string& op, nlohmann::json args = nlohmann::json::object());
    Result<nlohmann::json> answer(long id);

    pid_t pid() const { return child_->pid(); }
    const std::string& version() const { return version_; }
    // Asks the engine to quit and reaps it (ends it when it does not go).
    void quit();

private:
    explicit Engine(std::unique_ptr<platform::PipedChild> child) : child_(std::move(child)) {}
    std::unique_ptr<platform::PipedChild> child_;
    std::string version_;
    long nextId_ = 1;
    bool broken_ = false;
};

}  // namespace mv::hwp
