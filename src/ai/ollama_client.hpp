// The local model server's HTTP interface (an Ollama-compatible server on this computer): the requests
// the program sends it and the readers of its answers. Each caller chooses its own bodies, options and
// time-outs; every call goes through the program's one HTTP client.
//
// The server's address is "http://localhost:11434" unless OLLAMA_HOST says otherwise. That is the
// variable the server and its own command-line client read, in the same forms ("127.0.0.1:8080",
// "http://host:port", "[::1]:8080"), so a teacher who moved the server moves this program with it, and
// tests point it at a fake server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/cancel.hpp"
#include "util/result.hpp"

namespace mv::ollama {

inline constexpr const char* kDefaultBaseUrl = "http://localhost:11434";

// The server's base address without a trailing "/": OLLAMA_HOST read as the server reads it, else the
// default.
std::string baseUrl();
// The base address an OLLAMA_HOST value stands for (empty: the default).
std::string baseUrlFromHost(std::string_view host);

// One installed model as the server lists it.
struct LocalModelInfo {
    std::string name;
    std::int64_t size = 0;  // bytes
    std::string modified_at;

    bool operator==(const LocalModelInfo&) const = default;
};
void to_json(nlohmann::json& j, const LocalModelInfo& m);
void from_json(const nlohmann::json& j, LocalModelInfo& m);

struct ChatMessage {
    std::string role;  // "system", "user" or "assistant"
    std::string content;
};

struct ChatRequest {
    std::string model;
    std::vector<ChatMessage> messages;
    nlohmann::json options;  // `num_ctx`, `temperature`, ...; left out when null
    std::string keepAlive;   // "60m"; left out when empty
};

struct GenerateRequest {
    std::string model;
    std::string prompt;
    nlohmann::json options;
    std::string keepAlive;
};

struct CallOptions {
    std::chrono::milliseconds timeout{0};  // whole request; 0 = none
    CancelHandle cancel;                   // optional
};

// What the server answered to a blocking call, with any status.
struct Reply {
    long status = 0;
    std::string body;
    nlohmann::json json;  // the body parsed; is_discarded() when it is not JSON

    bool ok() const { return status == 200; }
    // The server's own words for a failed call: its `error` member when that is a non-empty text, else
    // the body.
    std::string errorMessage() const;
};

// Request bodies as sent (`stream` set by the call that sends them).
nlohmann::json chatBody(const ChatRequest& request, bool stream);
nlohmann::json generateBody(const GenerateRequest& request);

// Blocking calls. The error is a transport failure only ("timeout", "connection refused", ...: the
// server does not run); any answer, whatever its status, is a Reply.
Result<Reply> listModels(const CallOptions& call = {});                              // GET /api/tags
Result<Reply> chat(const ChatRequest& request, const CallOptions& call = {});         // POST /api/chat
Result<Reply> generate(const GenerateRequest& request, const CallOptions& call = {});  // POST /api/generate
Result<Reply> embed(std::string_view model, const std::vector<std::string>& input, std::string_view keepAlive,
                    const CallOptions& call = {});                                   // POST /api/embed
Result<Reply> embeddings(std::string_view model, std::string_view prompt, std::string_view keepAlive,
                         const CallOptions& call = {});                              // POST /api/embeddings
Result<Reply> deleteModel(std::string_view name, const CallOptions& call = {});      // DELETE /api/delete

// How a streamed chat ended, once the body was read to its end.
struct StreamEnd {
    long status = 0;
    // Status other than 200: the server's message (its `error` member, else the body). Status 200: the
    // first object that carried an `error` instead of a piece, if any.
    std::string error;
    // Data that is no JSON object (or an object cut off by the end of the body) ended the decoding;
    // every object before it was delivered.
    bool malformed = false;

    bool ok() const { return status == 200 && error.empty() && !malformed; }
};

// POST /api/chat with `stream` true: hands each object of the answer to `onObject` as soon as it is
// complete, whatever the line breaks. Objects that carry an `error` member are not pieces and go to
// StreamEnd::error instead. `onObject` returning false, or the cancel handle, ends the call with
// the error "cancelled"; transport failures are errors as in the blocking calls.
Result<StreamEnd> chatStream(const ChatRequest& request, const CallOptions& call,
                             const std::function<bool(const nlohmann::json&)>& onObject);

// --- reading answers ----------------------------------------------------------------------------

// The text of a blocking chat or generate answer: `response` when it is a non-empty text, else
// `message.content`; empty when neither is there.
std::string replyText(const nlohmann::json& reply);
// The piece a streamed object carries in `message.content` ("" when none).
std::string streamPiece(const nlohmann::json& object);
// The `models` list of a list answer; nothing when the answer does not have that form.
std::optional<std::vector<LocalModelInfo>> decodeModels(const nlohmann::json& reply);
// The `embeddings` of a batch answer; nothing when the answer does not have that form.
std::optional<std::vector<std::vector<double>>> decodeEmbeddings(const nlohmann::json& reply);
// The `embedding` of a single answer: empty when the member is absent (no vector), nothing when the
// answer does not have that form.
std::optional<std::vector<double>> decodeEmbedding(const nlohmann::json& reply);

// Splits a byte stream into the JSON objects it carries back to back: one per line, several on one
// line, or one spread over many reads.
class JsonObjectStream {
public:
    // Decodes what `bytes` completes and hands each object to `onObject` (which returns false to stop).
    // Returns false once the data is malformed or `onObject` stopped; later calls then do nothing.
    bool feed(std::string_view bytes, const std::function<bool(nlohmann::json)>& onObject);
    // True once the data held something else than objects (or one larger than any answer can be).
    bool malformed() const { return malformed_; }
    // True while an object has begun and not ended: at the end of the data, a cut-off object.
    bool unfinished() const { return !current_.empty(); }

private:
    std::string current_;
    int depth_ = 0;
    bool inString_ = false;
    bool escaped_ = false;
    bool malformed_ = false;
    bool stopped_ = false;
};

}  // namespace mv::ollama
