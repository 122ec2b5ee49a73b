/*
 * Finds the HWP engine and node, starts the engine as a child process and talks to it in JSON
 * lines over its pipes. Engine::start waits for a ready line; after that, send numbers each
 * request and answer reads lines until that number comes back, with request doing both in turn.
 * Once a write fails or the output ends, broken_ stays set and later requests fail at once, so a
 * new Engine is needed. listEngineProcesses recognises running engines by the command line that
 * start builds.
 */
#include "documents/hwp/hwp_engine.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/startup/app_paths.hpp"
#include "util/json_read.hpp"
#include "util/log.hpp"

namespace mv::hwp {

namespace {

// Both the script and the library's wasm file have to be there, so a half-copied folder is passed
// over for the next candidate.
bool usableFolder(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "engine.mjs", ec) &&
           fs::is_regular_file(folder / "node_modules" / "@rhwp" / "core" / "rhwp_bg.wasm", ec);
}

std::string libraryVersion(const fs::path& folder) {
    std::ifstream in(folder / "node_modules" / "@rhwp" / "core" / "package.json");
    // Parsing without exceptions: a missing or damaged manifest gives a value that is no object,
    // and so an empty version rather than a failed search.
    const auto manifest = nlohmann::json::parse(in, nullptr, false);
    if (manifest.is_object() && manifest.contains("version") && manifest["version"].is_string())
        return manifest["version"].get<std::string>();
    return {};
}

}  // namespace

std::optional<fs::path> nodeProgram() {
    // Looked up on the first call only, and a miss is kept too: a node installed later is not seen
    // until the program restarts.
    static const std::optional<fs::path> node = []() -> std::optional<fs::path> {
        const auto found = platform::findExecutable("node");
        if (!found) return std::nullopt;
        std::error_code ec;
        const auto real = fs::canonical(*found, ec);
        return ec ? fs::absolute(*found) : real;
    }();
    return node;
}


std::optional<EngineInstall> findEngine() {
    const auto candidates = paths::besideProgram("hwp-engine");
    if (candidates.empty()) return std::nullopt;
    const auto node = nodeProgram();
    if (!node) return std::nullopt;
    for (const fs::path& candidate : candidates) {
        if (!usableFolder(candidate)) continue;
        std::error_code ec;
        const auto folder = fs::canonical(candidate, ec);
        return EngineInstall{*node, ec ? candidate : folder, libraryVersion(candidate)};
    }
    return std::nullopt;
}

std::vector<EngineProcess> listEngineProcesses() {
    std::vector<EngineProcess> out;
    const auto node = nodeProgram();
    if (!node) return out;
    for (auto& p : platform::listProcesses(node->filename().string())) {
        const auto args = platform::processArguments(p.pid);
        // The ending has to match the script path that Engine::start passes, so renaming the
        // folder or the script means changing both places.
        const bool engine = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a.ends_with("/hwp-engine/engine.mjs");
        });
        if (!engine) continue;
        pid_t starter = 0;
        const auto flag = std::find(args.begin(), args.end(), "--parent");
        // "--parent" as the last argument has no value and leaves 0; atol also gives 0 for text
        // that is no number.
        if (flag != args.end() && std::next(flag) != args.end()) starter = static_cast<pid_t>(std::atol(std::next(flag)->c_str()));
        out.push_back({std::move(p), starter});
    }
    return out;
}

Result<std::unique_ptr<Engine>> Engine::start() {
    const auto install = findEngine();
    if (!install) return fail("HWP 엔진을 찾을 수 없습니다");
    // Order matters: node takes the options before the script as its own and hands those after it
    // to the script.
    auto child = platform::PipedChild::start({install->node.string(), kEngineNodeFlag, (install->folder / "engine.mjs").string(),
                                              "--parent", std::to_string(::getpid())});
    if (!child) return std::unexpected(child.error());
    // The constructor is private, which std::make_unique could not reach.
    std::unique_ptr<Engine> engine(new Engine(std::move(*child)));
    auto line = engine->child_->readLine();
    // The end of the output, a line that is not JSON and a ready value other than true all count
    // as a failed start.
    if (!line) return fail("HWP 엔진이 시작되지 않았습니다");
    const auto ready = readJsonOrDiscarded(*line);
    if (!ready.is_object() || ready.value("ready", false) != true) return fail("HWP 엔진이 시작되지 않았습니다");
    engine->version_ = ready.value("version", std::string());
    return engine;
}

Result<nlohmann::json> Engine::request(const std::string& op, nlohmann::json args) {
    auto id = send(op, std::move(args));
    if (!id) return std::unexpected(id.error());
    return answer(*id);
}

Result<long> Engine::send(const std::string& op, nlohmann::json args) {
    if (broken_) return fail("HWP 엔진이 종료되었습니다");
    const long id = nextId_++;
    // Set after the caller's arguments, so an argument named "id" or "op" is overwritten. args has
    // to be a JSON object.
    args["id"] = id;
    args["op"] = op;
    // Indent -1 keeps the request on one line, which the protocol needs. Invalid UTF-8, say from
    // an oddly encoded path, is replaced; the default handler would throw.
    if (auto sent = child_->writeLine(args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)); !sent) {
        broken_ = true;
        return fail("HWP 엔진이 종료되었습니다");
    }
    return id;
}

// Reads forward only. Replies to other numbers are dropped for good, so answers have to be
// collected in the order of their sends.
Result<nlohmann::json> Engine::answer(long id) {
    while (!broken_) {
        auto line = child_->readLine();
        if (!line) {
            broken_ = true;
            break;
        }
        const auto reply = readJsonOrDiscarded(*line);
        // Anything else on the engine's output (a library's stray print, an earlier request's answer
        // nobody waits for any more) is skipped.
        if (!reply.is_object() || !reply.contains("id") || reply["id"] != id) continue;
        // A success without a "result" gives a JSON null, so a caller has to check the type before
        // reading a value.
        if (reply.value("ok", false)) return reply.contains("result") ? reply["result"] : nlohmann::json();
        return fail(reply.value("error", std::string("HWP 엔진 오류")));
    }
    return fail("HWP 엔진이 종료되었습니다");
}

void Engine::quit() {
    if (!broken_) {
        nlohmann::json q{{"id", nextId_++}, {"op", "quit"}};
        // Waits for one line or the end of the output, so the engine can react to the request
        // before kill below.
        if (child_->writeLine(q.dump())) (void)child_->readLine();
        broken_ = true;
    }
    child_->kill();
}

}  // namespace mv::hwp
