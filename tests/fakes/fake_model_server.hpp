// A fake local model server on 127.0.0.1 speaking the model-server interface: the model list, blocking
// and streamed chat and generate, batch and single embeddings with vectors that depend only on the text,
// and model deletion; on the same port also the AI proxy's chat paths, the personal account's cloud-AI
// consent switch and "/health". Every route can be scripted (status, body, delay, hang, raw stream
// chunks, a malformed tail) and every request is recorded.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ollama_client.hpp"
#include "fakes/loopback_server.hpp"

namespace mv::test {

// How one route answers in place of (or on top of) its built-in behaviour.
struct RouteScript {
    int status = 200;
    std::optional<std::string> body;     // answered as is, with `status`, instead of the built-in answer
    std::chrono::milliseconds delay{0};  // waited before answering
    bool hang = false;                   // takes the request and answers only when the server stops
    // Streamed answers (chat and generate with `stream` true or left out):
    std::vector<std::string> chunks;         // raw bytes, one write each, instead of the built-in objects
    std::chrono::milliseconds chunkGap{0};   // pause before each write
    std::optional<std::string> malformedTail;  // written after the pieces instead of the final object
};

class FakeModelServer {
public:
    FakeModelServer();
    ~FakeModelServer();
    FakeModelServer(const FakeModelServer&) = delete;
    FakeModelServer& operator=(const FakeModelServer&) = delete;

    // Serves on `port` (0: a free one), on a thread of its own.
    void start(int port = 0);
    // Serves on `host`:`port` on the calling thread until stop(); false when the address cannot be bound.
    bool listen(const std::string& host, int port);
    // Ends the server; requests left hanging are let go first.
    void stop();

    int port() const { return server_.port(); }
    std::string baseUrl() const { return server_.baseUrl(); }
    // The value of OLLAMA_HOST that points a client here.
    std::string hostValue() const { return "127.0.0.1:" + std::to_string(port()); }

    // --- installed models: kept in memory, or in a JSON file that other processes share -------------
    void setModels(std::vector<ollama::LocalModelInfo> models);
    std::vector<ollama::LocalModelInfo> models() const;
    void useModelFile(std::filesystem::path file);

    // --- generated text -----------------------------------------------------------------------------
    // The answer of chat and generate; by default "[<model>] " followed by the last message or prompt.
    void setReply(std::string text);
    // The pieces of a streamed answer and the pause before each; by default the reply cut after each
    // space, without pauses.
    void setStreamPieces(std::vector<std::string> pieces, std::chrono::milliseconds gap = {});
    void setEmbeddingDimensions(std::size_t dimensions);
    // Answers chosen by the input: the first rule whose `contains` occurs in the last message (or the
    // prompt) gives the reply of chat, generate and the proxy; input that no rule matches gets the
    // usual reply. An empty `contains` matches everything.
    struct ReplyRule {
        std::string contains;
        std::string reply;
    };
    void setReplyRules(std::vector<ReplyRule> rules);
    // Adds "/__fake/reply", "/__fake/reply-rules" and "/__fake/requests" (see fake_peers) so a process
    // that only speaks HTTP, such as a browser test, can script and inspect the fake.
    void enableControlRoutes();

    // The vector the fake gives `text`: the same text always gets the same vector.
    static std::vector<double> vectorFor(std::string_view text, std::size_t dimensions);

    // --- scripting and recording ----------------------------------------------------------------------
    // `path` is a route such as "/api/chat".
    void script(const std::string& path, RouteScript script);
    void clearScripts();

    std::vector<RecordedRequest> requests() const { return server_.requests(); }
    std::vector<RecordedRequest> requests(std::string_view path) const;
    void clearRequests() { server_.clearRequests(); }

private:
    std::optional<RouteScript> scriptFor(const std::string& path) const;
    // Waits `delay` (or until the server stops); with `hang`, until the server stops.
    void waitOrRelease(std::chrono::milliseconds delay, bool hang);
    void installRoutes();
    std::string replyFor(const std::string& model, const std::string& lastInput) const;
    std::vector<std::string> piecesFor(const std::string& reply) const;

    LoopbackServer server_;
    mutable std::mutex mu_;
    std::map<std::string, RouteScript> scripts_;
    std::vector<ollama::LocalModelInfo> models_;
    std::optional<std::filesystem::path> modelFile_;
    std::optional<std::string> reply_;
    std::vector<ReplyRule> rules_;
    std::optional<std::vector<std::string>> pieces_;
    std::chrono::milliseconds pieceGap_{0};
    std::size_t dimensions_ = 8;

    std::mutex releaseMu_;
    std::condition_variable releaseCv_;
    bool released_ = false;
};

// The model list file that the fake server and the fake `ollama` program share (a JSON array of
// models); a missing or unreadable file holds no models.
std::vector<ollama::LocalModelInfo> readModelFile(const std::filesystem::path& file);
void writeModelFile(const std::filesystem::path& file, const std::vector<ollama::LocalModelInfo>& models);

}  // namespace mv::test
