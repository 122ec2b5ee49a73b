/*
 * Plays a model server over HTTP with predictable answers: chat, generation, embeddings and the
 * model list, plus proxy and consent routes. A request first passes through the script set for its
 * path, which may delay it, hang it or answer it outright. Otherwise its body is checked, a reply
 * text is chosen, and that text goes out whole or cut into streamed pieces. mu_ guards the
 * settings that tests change while handlers run. Waiting uses a separate mutex and condition
 * variable, so that stopping can wake every waiting handler.
 */
#include "fakes/fake_model_server.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "fakes/peer_answers.hpp"

namespace mv::test {

namespace {

using nlohmann::json;

// A fixed time keeps answers identical from run to run.
constexpr const char* kCreatedAt = "2025-03-14T09:30:00.000000000+09:00";

// Folds each byte in by XOR and then a multiplication that wraps around in 64 bits, so the order
// of bytes matters. Reading them as unsigned char keeps bytes of 0x80 and above, as in Korean
// text, from being sign-extended into a different hash on some platforms.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// Scrambles neighbouring inputs into unrelated outputs, which lets vectorFor() simply count up
// from a seed.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Gives the text of the last message whatever its role. A missing or empty list, or content that
// isn't a string, gives an empty text instead of an error. The empty test must come before back(),
// which needs at least one element.
std::string lastMessage(const json& body) {
    const auto messages = body.find("messages");
    if (messages == body.end() || !messages->is_array() || messages->empty()) return {};
    const auto& last = messages->back();
    return last.is_object() && last.contains("content") && last["content"].is_string()
               ? last["content"].get<std::string>()
               : std::string();
}

// Streaming is the default: only an explicit false turns it off, while a missing flag or one of
// another type counts as true.
bool wantsStream(const json& body) {
    const auto it = body.find("stream");
    return it == body.end() || !it->is_boolean() || it->get<bool>();
}

}  // namespace

FakeModelServer::FakeModelServer() { installRoutes(); }

FakeModelServer::~FakeModelServer() { stop(); }

// The wait below tries 2000 times with a 1 ms sleep, so it gives up after roughly two seconds and
// returns without reporting it.
void FakeModelServer::start(int port) {
    server_.start(port);
    // httplib's stop() does nothing until the serving thread has begun to listen, so a stop that came
    // too soon would leave that thread running and its join waiting for ever.
    for (int i = 0; i < 2000 && !server_.http().is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Serves on the calling thread and returns only when the server stops, or with false when it can't
// bind the address.
bool FakeModelServer::listen(const std::string& host, int port) { return server_.http().listen(host, port); }

// Handlers must be released before the server is stopped: one still hanging in waitOrRelease()
// would keep its thread busy and the stop waiting for it.
void FakeModelServer::stop() {
    {
        // Setting the flag under the waiters' mutex means a handler can't test it, miss the
        // notification and then go to sleep.
        std::lock_guard lock(releaseMu_);
        released_ = true;
    }
    releaseCv_.notify_all();
    server_.stop();
}

// With a model file in use, the file is the only store and models_ stays as it was. The lock also
// keeps two threads from writing the same temporary file, whose name differs only by process.
void FakeModelServer::setModels(std::vector<ollama::LocalModelInfo> models) {
    std::lock_guard lock(mu_);
    if (modelFile_) writeModelFile(*modelFile_, models);
    else models_ = std::move(models);
}

// The file is read again on each call, so a change made by another process shows in the next
// answer.
std::vector<ollama::LocalModelInfo> FakeModelServer::models() const {
    std::lock_guard lock(mu_);
    return modelFile_ ? readModelFile(*modelFile_) : models_;
}

// Only remembers the path. Until something writes the file, the model list reads as empty, even if
// models_ has entries.
void FakeModelServer::useModelFile(std::filesystem::path file) {
    std::lock_guard lock(mu_);
    modelFile_ = std::move(file);
}

void FakeModelServer::setReply(std::string text) {
    std::lock_guard lock(mu_);
    reply_ = std::move(text);
}

// These pieces are sent whatever reply was chosen, so a streamed answer can differ from the whole
// one for the same request.
void FakeModelServer::setStreamPieces(std::vector<std::string> pieces, std::chrono::milliseconds gap) {
    std::lock_guard lock(mu_);
    pieces_ = std::move(pieces);
    pieceGap_ = gap;
}

void FakeModelServer::setEmbeddingDimensions(std::size_t dimensions) {
    std::lock_guard lock(mu_);
    dimensions_ = dimensions;
}

// The same text gives the same vector every time, and a shorter vector is the beginning of a
// longer one for that text.
std::vector<double> FakeModelServer::vectorFor(std::string_view text, std::size_t dimensions) {
    const std::uint64_t seed = fnv1a(text);
    std::vector<double> v;
    v.reserve(dimensions);
    for (std::size_t i = 0; i < dimensions; ++i) {
        // Whole thousandths in [-1, 1]: exact in JSON both ways.
        const auto r = static_cast<std::int64_t>(splitmix(seed + i) % 2001) - 1000;
        // The remainder lies in 0 to 2000 and is made signed before 1000 is taken off, so it can
        // go below zero. A remainder of 1250 gives 250 and then 0.25; 0 gives -1.
        v.push_back(static_cast<double>(r) / 1000.0);
    }
    return v;
}

void FakeModelServer::script(const std::string& path, RouteScript script) {
    std::lock_guard lock(mu_);
    scripts_[path] = std::move(script);
}

void FakeModelServer::clearScripts() {
    std::lock_guard lock(mu_);
    scripts_.clear();
}

// Compares the whole path exactly, and keeps the order in which the requests were recorded.
std::vector<RecordedRequest> FakeModelServer::requests(std::string_view path) const {
    std::vector<RecordedRequest> out;
    for (auto& r : server_.requests()) {
        if (r.path == path) out.push_back(std::move(r));
    }
    return out;
}

// Returns a copy, so a handler can keep using its script through a long wait even if
// clearScripts() runs meanwhile.
std::optional<RouteScript> FakeModelServer::scriptFor(const std::string& path) const {
    std::lock_guard lock(mu_);
    const auto it = scripts_.find(path);
    if (it == scripts_.end()) return std::nullopt;
    return it->second;
}

// A hang ignores the delay and ends only on release; a delay of zero returns at once. Waiting
// gives up the mutex, so several requests can wait side by side. The predicate guards against
// spurious wake-ups, and once released_ is set neither kind of wait blocks.
void FakeModelServer::waitOrRelease(std::chrono::milliseconds delay, bool hang) {
    std::unique_lock lock(releaseMu_);
    if (hang) releaseCv_.wait(lock, [this] { return released_; });
    else if (delay.count() > 0) releaseCv_.wait_for(lock, delay, [this] { return released_; });
}

void FakeModelServer::setReplyRules(std::vector<ReplyRule> rules) {
    std::lock_guard lock(mu_);
    rules_ = std::move(rules);
}

// The first rule whose text occurs in the input wins, so specific rules belong before general
// ones. An empty `contains` matches every input. Without a match the set reply is used, even an
// empty one; without that, model "m" and input "hi" give "[m] hi".
std::string FakeModelServer::replyFor(const std::string& model, const std::string& lastInput) const {
    std::lock_guard lock(mu_);
    for (const auto& rule : rules_) {
        if (lastInput.find(rule.contains) != std::string::npos) return rule.reply;
    }
    return reply_ ? *reply_ : "[" + model + "] " + lastInput;
}

// Cuts after each space and keeps the space with its word: "a b c" becomes "a ", "b ", "c", so
// joining the pieces gives the reply back. A space byte never occurs inside a UTF-8 sequence, so
// Korean letters stay whole. An empty reply gives no pieces.
std::vector<std::string> FakeModelServer::piecesFor(const std::string& reply) const {
    {
        std::lock_guard lock(mu_);
        if (pieces_) return *pieces_;
    }
    std::vector<std::string> pieces;
    std::string current;
    for (const char c : reply) {
        current += c;
        if (c == ' ') pieces.push_back(std::exchange(current, {}));
    }
    if (!current.empty()) pieces.push_back(current);
    return pieces;
}

void FakeModelServer::installRoutes() {
    auto& http = server_.http();

    // The script's part of every answer: a delay or hang first, then a fixed answer when it has one.
    // Returns the script (for the streamed routes) and whether the request is answered already.
    auto begin = [this](const std::string& path, httplib::Response& res) {
        // A hang outranks a fixed body, and a body outranks a bare status. A script with status
        // 200 and no body leaves the request unanswered here: after its delay the route goes on as
        // usual, and its chunks or tail can still shape a stream.
        auto script = scriptFor(path);
        bool answered = false;
        if (script) {
            waitOrRelease(script->delay, script->hang);
            // Reached only after the release, so the client sees nothing until the server is
            // stopping.
            if (script->hang) {
                reply(res, 503, {{"error", "server stopping"}});
                answered = true;
            } else if (script->body) {
                res.status = script->status;
                res.set_content(*script->body, "application/json");
                answered = true;
            } else if (script->status != 200) {
                reply(res, script->status, {{"error", "scripted failure"}});
                answered = true;
            }
        }
        return std::pair{std::move(script), answered};
    };

    // An empty result means the error answer is already written and the handler must just return.
    // "name" is accepted in place of "model" because the delete route may be called with either.
    auto parseBody = [](const httplib::Request& req, httplib::Response& res) -> std::optional<json> {
        auto body = json::parse(req.body, nullptr, false);
        if (!body.is_object()) {
            reply(res, 400, {{"error", "invalid request body"}});
            return std::nullopt;
        }
        if (!body.contains("model") && !body.contains("name")) {
            reply(res, 400, {{"error", "model is required"}});
            return std::nullopt;
        }
        return body;
    };

    // Writes the pieces as NDJSON (or the script's raw chunks), then the final object or the malformed tail.
    auto streamAnswer = [this](httplib::Response& res, const std::optional<RouteScript>& script,
                               const std::vector<json>& pieceObjects, const json& finalObject) {
        std::vector<std::string> writes;
        // Chunks replace the whole stream, final object included, and go out as they are. With no
        // newline added, a script can cut a JSON line in the middle. A malformed tail replaces
        // only the final object, after the normal pieces.
        if (script && !script->chunks.empty()) {
            writes = script->chunks;
        } else {
            for (const auto& o : pieceObjects) writes.push_back(o.dump() + "\n");
            writes.push_back(script && script->malformedTail ? *script->malformedTail : finalObject.dump() + "\n");
        }
        // A script's gap wins when it is above zero. The general one is read once here, under the
        // lock, so a later change doesn't affect a stream already under way.
        std::chrono::milliseconds gap = script && script->chunkGap.count() > 0 ? script->chunkGap : [this] {
            std::lock_guard lock(mu_);
            return pieceGap_;
        }();
        res.status = 200;
        // httplib calls this provider after the handler has returned, so it must own its texts and
        // gap rather than refer to locals. One call writes everything and then marks the end.
        res.set_chunked_content_provider("application/x-ndjson",
                                         [this, writes = std::move(writes), gap](std::size_t, httplib::DataSink& sink) {
                                             for (const auto& w : writes) {
                                                 // The gap comes before each write, the first one
                                                 // too. A stop cuts the remaining gaps short.
                                                 waitOrRelease(gap, false);
                                                 // A failed write means the client is gone; returning
                                                 // false ends the stream.
                                                 if (!sink.write(w.data(), w.size())) return false;
                                             }
                                             sink.done();
                                             return true;
                                         });
    };

    // Handlers run long after installRoutes() has returned, so they hold copies of the helper
    // lambdas, not references.
    http.Get("/api/tags", [this, begin](const httplib::Request&, httplib::Response& res) {
        if (begin("/api/tags", res).second) return;
        json list = json::array();
        for (const auto& m : models()) {
            char digest[17];
            // Derived from the name alone: 16 hex digits plus the closing NUL fill the 17 bytes. A
            // model keeps its digest even when its size or date changes.
            std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(fnv1a(m.name)));
            list.push_back({{"name", m.name},
                            {"model", m.name},
                            {"modified_at", m.modified_at},
                            {"size", m.size},
                            {"digest", std::string("sha256:") + digest}});
        }
        reply(res, 200, {{"models", list}});
    });

    http.Post("/api/chat", [this, begin, parseBody, streamAnswer](const httplib::Request& req, httplib::Response& res) {
        const auto [script, answered] = begin("/api/chat", res);
        if (answered) return;
        const auto body = parseBody(req, res);
        if (!body) return;
        const std::string model = body->value("model", "");
        const std::string text = replyFor(model, lastMessage(*body));
        if (!wantsStream(*body)) {
            reply(res, 200,
                  {{"model", model},
                   {"created_at", kCreatedAt},
                   {"message", {{"role", "assistant"}, {"content", text}}},
                   {"done", true},
                   {"done_reason", "stop"}});
            return;
        }
        std::vector<json> pieces;
        for (const auto& piece : piecesFor(text))
            pieces.push_back({{"model", model},
                              {"created_at", kCreatedAt},
                              {"message", {{"role", "assistant"}, {"content", piece}}},
                              {"done", false}});
        // The closing object has empty content, so a client that joins all the contents gets
        // exactly the reply text.
        streamAnswer(res, script, pieces,
                     {{"model", model},
                      {"created_at", kCreatedAt},
                      {"message", {{"role", "assistant"}, {"content", ""}}},
                      {"done", true},
                      {"done_reason", "stop"}});
    });

    // The AI proxy (school server, admin web and personal account paths): it takes the gateway's chat
    // body, which has no model or stream flag, and answers one object with the whole text ("[cloud] "
    // and the user message by default); a script's chunks stand in for a streamed answer.
    for (const char* path : {"/api/ai/proxy/chat", "/api/personal/ai/proxy/chat"}) {
        http.Post(path, [this, begin, streamAnswer, path = std::string(path)](const httplib::Request& req,
                                                                                httplib::Response& res) {
            const auto [script, answered] = begin(path, res);
            if (answered) return;
            const auto body = json::parse(req.body, nullptr, false);
            if (!body.is_object() || !body.contains("messages"))
                return reply(res, 400, {{"error", "invalid request body"}});
            // Only chunks lead to a stream on these paths, and they replace the empty pieces and
            // final object passed here. A script with just a malformed tail still gets the single
            // whole answer.
            if (script && !script->chunks.empty()) return streamAnswer(res, script, {}, json::object());
            reply(res, 200,
                  {{"message", {{"role", "assistant"}, {"content", replyFor("cloud", lastMessage(body))}}},
                   {"done", true}});
        });
    }
    // The personal account's consent switch for cloud AI, beside its proxy path: takes {"consent": bool}.
    http.Post("/api/personal/ai/cloud-consent", [begin](const httplib::Request& req, httplib::Response& res) {
        if (begin("/api/personal/ai/cloud-consent", res).second) return;
        const auto body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("consent") || !body["consent"].is_boolean())
            return reply(res, 400, {{"error", "consent is required"}});
        // The choice is echoed back, not stored, so it has no effect on the proxy path.
        reply(res, 200, {{"cloud_ai_consent", body["consent"]}});
    });
    // HEAD is served by the GET route.
    http.Get("/health", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });

    http.Post("/api/generate", [this, begin, parseBody, streamAnswer](const httplib::Request& req, httplib::Response& res) {
        const auto [script, answered] = begin("/api/generate", res);
        if (answered) return;
        const auto body = parseBody(req, res);
        if (!body) return;
        const std::string model = body->value("model", "");
        // Rules and the default reply work on the prompt here, as they do on the last message in
        // chat.
        const std::string text = replyFor(model, body->value("prompt", ""));
        if (!wantsStream(*body)) {
            reply(res, 200, {{"model", model}, {"created_at", kCreatedAt}, {"response", text}, {"done", true}});
            return;
        }
        std::vector<json> pieces;
        for (const auto& piece : piecesFor(text))
            pieces.push_back({{"model", model}, {"created_at", kCreatedAt}, {"response", piece}, {"done", false}});
        streamAnswer(res, script, pieces, {{"model", model}, {"created_at", kCreatedAt}, {"response", ""}, {"done", true}});
    });

    http.Post("/api/embed", [this, begin, parseBody](const httplib::Request& req, httplib::Response& res) {
        if (begin("/api/embed", res).second) return;
        const auto body = parseBody(req, res);
        if (!body) return;
        // A single text is treated as a list of one. A missing input, or one of another type,
        // leaves this empty and gets an empty list of embeddings with status 200.
        std::vector<std::string> inputs;
        const auto input = body->find("input");
        if (input != body->end() && input->is_string()) {
            inputs.push_back(input->get<std::string>());
        } else if (input != body->end() && input->is_array()) {
            for (const auto& item : *input) {
                if (!item.is_string()) return reply(res, 400, {{"error", "input must be texts"}});
                inputs.push_back(item.get<std::string>());
            }
        }
        std::size_t dimensions = 0;
        {
            // Copied out so the vectors are computed without holding the lock.
            std::lock_guard lock(mu_);
            dimensions = dimensions_;
        }
        json vectors = json::array();
        // One vector per input in the same order, so callers can match them by index.
        for (const auto& text : inputs) vectors.push_back(vectorFor(text, dimensions));
        reply(res, 200, {{"model", body->value("model", "")}, {"embeddings", vectors}});
    });

    http.Post("/api/embeddings", [this, begin, parseBody](const httplib::Request& req, httplib::Response& res) {
        if (begin("/api/embeddings", res).second) return;
        const auto body = parseBody(req, res);
        if (!body) return;
        std::size_t dimensions = 0;
        {
            std::lock_guard lock(mu_);
            dimensions = dimensions_;
        }
        // Takes one prompt and gives one vector, equal to what /api/embed gives for the same text.
        // A missing prompt counts as an empty text.
        reply(res, 200, {{"embedding", vectorFor(body->value("prompt", ""), dimensions)}});
    });

    http.Delete("/api/delete", [this, begin, parseBody](const httplib::Request& req, httplib::Response& res) {
        if (begin("/api/delete", res).second) return;
        const auto body = parseBody(req, res);
        if (!body) return;
        // "name" wins when both are given.
        const std::string name = body->contains("name") ? body->value("name", "") : body->value("model", "");
        auto list = models();
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& m) { return m.name == name; });
        if (it == list.end()) return reply(res, 404, {{"error", "model '" + name + "' not found"}});
        list.erase(it);
        // The shortened copy goes back through setModels(), so the model file is rewritten when
        // one is in use. An unknown name has already been answered with 404, with nothing changed.
        setModels(std::move(list));
        res.status = 200;
    });
}

// Lets tests in another process steer the fake over HTTP. Separate from the constructor's routes,
// so these paths exist only where they are asked for.
void FakeModelServer::enableControlRoutes() {
    auto& http = server_.http();
    // {"text": "..."} sets the reply; {"text": null} brings back the default one. Optional "pieceGapMs"
    // paces streamed answers.
    http.Post("/__fake/reply", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = json::parse(req.body, nullptr, false);
        if (!body.is_object()) return reply(res, 400, {{"error", "invalid request body"}});
        {
            std::lock_guard lock(mu_);
            const auto text = body.find("text");
            // A missing "text" acts like null, so sending only a gap also brings back the default
            // reply.
            if (text != body.end() && text->is_string()) reply_ = text->get<std::string>();
            else reply_.reset();
            // Set on every call: leaving out "pieceGapMs" puts the gap back to 0.
            pieceGap_ = std::chrono::milliseconds(body.value("pieceGapMs", 0));
        }
        reply(res, 200, {{"ok", true}});
    });
    // {"rules": [{"contains": "...", "reply": "..."}, ...]} replaces the rules; an empty list clears them.
    http.Post("/__fake/reply-rules", [this](const httplib::Request& req, httplib::Response& res) {
        const auto body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.contains("rules") || !body["rules"].is_array())
            return reply(res, 400, {{"error", "rules must be a list"}});
        // Collected first and installed at the end, so one bad entry leaves the old rules in
        // force. A rule without "contains" gets an empty text, which matches everything and hides
        // the rules after it.
        std::vector<ReplyRule> rules;
        for (const auto& rule : body["rules"]) {
            if (!rule.is_object()) return reply(res, 400, {{"error", "a rule must be an object"}});
            rules.push_back({rule.value("contains", ""), rule.value("reply", "")});
        }
        setReplyRules(std::move(rules));
        reply(res, 200, {{"ok", true}});
    });
    // The recorded requests to one route (?path=/api/chat), oldest first; DELETE forgets them all.
    http.Get("/__fake/requests", [this](const httplib::Request& req, httplib::Response& res) {
        json list = json::array();
        // Without a path parameter the empty text is compared as a path, so this doesn't list all
        // requests.
        for (const auto& r : requests(req.get_param_value("path")))
            list.push_back({{"method", r.method}, {"path", r.path}, {"headers", r.headers}, {"body", r.body}});
        reply(res, 200, list);
    });
    http.Delete("/__fake/requests", [this](const httplib::Request&, httplib::Response& res) {
        clearRequests();
        reply(res, 200, {{"ok", true}});
    });
}

// A file that is missing, isn't valid JSON or isn't a list gives an empty list, never an exception
// from the JSON library. Parsing is told not to throw, but converting the entries still can, hence
// the catch.
std::vector<ollama::LocalModelInfo> readModelFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    const auto parsed = json::parse(text.str(), nullptr, false);
    if (!parsed.is_array()) return {};
    try {
        return parsed.get<std::vector<ollama::LocalModelInfo>>();
    } catch (const json::exception&) {
        return {};
    }
}

// The process id in the temporary name keeps two writing processes from filling the same file.
void writeModelFile(const std::filesystem::path& file, const std::vector<ollama::LocalModelInfo>& models) {
    // Through a temporary file and a rename, so the other process never reads half a list.
    const auto tmp = file.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << json(models).dump(2);
    }
    // The block above has closed the stream, so its buffered text is written out before the file
    // takes its final name. Both names are in the same directory, so this replaces the old list in
    // one step.
    std::filesystem::rename(tmp, file);
}

}  // namespace mv::test
