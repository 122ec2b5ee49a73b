/*
 * Builds the requests for the model server, sends them and decodes what comes back. Blocking calls
 * go through sendCall, which turns an answer of any status into a Reply; the decode functions then
 * read its JSON without throwing on an unexpected form. A streamed chat instead feeds each chunk
 * to a JsonObjectStream, which cuts out whole objects for the caller's callback. The server
 * address is worked out anew for each request, so no connection state is kept here between calls.
 */
#include "ai/ollama_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "util/http.hpp"
#include "util/json_read.hpp"

namespace mv::ollama {

namespace {

using nlohmann::json;

// An object larger than this is no answer of a model server; it ends the decoding as malformed rather
// than growing without bound.
constexpr std::size_t kMaxObjectBytes = 16 * 1024 * 1024;
// What is kept of a stream that did not decode, for the error message of a failed call.
constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// `path` starts with "/", because baseUrl() ends without one.
http::Request jsonCall(std::string method, std::string_view path, const json& body, const CallOptions& call) {
    auto request = http::jsonRequest(std::move(method), baseUrl() + std::string(path), body);
    request.timeout = call.timeout;
    request.cancel = call.cancel;
    return request;
}

// An error means that no answer arrived; a status such as 404 is still a Reply. The body is moved
// into the reply first and parsed from there, as `response->body` must not be read after the move.
Result<Reply> sendCall(const http::Request& request) {
    auto response = http::send(request);
    if (!response) return std::unexpected(response.error());
    Reply reply;
    reply.status = response->status;
    reply.body = std::move(response->body);
    reply.json = readJsonOrDiscarded(reply.body);
    return reply;
}

// An `error` that is empty or not a string does not count, so a streamed object carrying one is
// still handed on as a piece.
bool isErrorObject(const json& object) {
    const auto it = object.find("error");
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

// One element that is not a number rejects the whole vector: skipping it would shift the later
// components to wrong positions. Integers are accepted and converted.
std::optional<std::vector<double>> decodeVector(const json& v) {
    if (!v.is_array()) return std::nullopt;
    std::vector<double> out;
    out.reserve(v.size());
    for (const auto& x : v) {
        if (!x.is_number()) return std::nullopt;
        out.push_back(x.get<double>());
    }
    return out;
}

}  // namespace

// --- address ----------------------------------------------------------------------------------------

std::string baseUrlFromHost(std::string_view host) {
    std::string_view s = trim(host);
    if (s.empty()) return kDefaultBaseUrl;
    std::string scheme = "http";
    std::string defaultPort = "11434";
    // The scheme has to come off before the search for a path below, which would otherwise stop at
    // the slashes of "://".
    if (const auto sep = s.find("://"); sep != std::string_view::npos) {
        scheme = std::string(s.substr(0, sep));
        std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // A scheme written out means the web's usual ports, as the server itself reads it.
        defaultPort = scheme == "https" ? "443" : "80";
        s.remove_prefix(sep + 3);
    }
    std::string_view hostPort = s;
    std::string path;
    if (const auto slash = s.find('/'); slash != std::string_view::npos) {
        hostPort = s.substr(0, slash);
        path = std::string(s.substr(slash));
        while (!path.empty() && path.back() == '/') path.pop_back();
    }
    std::string name;
    std::string port;
    // In brackets the colons belong to the address, so a port is looked for only behind "]".
    // "[::1]:8080" splits into "[::1]" and "8080"; without a closing bracket the whole rest is
    // taken as the name.
    if (hostPort.starts_with('[')) {
        const auto close = hostPort.find(']');
        name = std::string(hostPort.substr(0, close == std::string_view::npos ? hostPort.size() : close + 1));
        if (close != std::string_view::npos && hostPort.substr(close + 1).starts_with(':'))
            port = std::string(hostPort.substr(close + 2));
    } else if (std::count(hostPort.begin(), hostPort.end(), ':') > 1) {
        // With several colons and no brackets a port cannot be told from the address, so the
        // default is used: "::1" becomes "[::1]:11434".
        name = "[" + std::string(hostPort) + "]";  // a bare IPv6 address
    } else if (const auto colon = hostPort.find(':'); colon != std::string_view::npos) {
        name = std::string(hostPort.substr(0, colon));
        port = std::string(hostPort.substr(colon + 1));
    } else {
        name = std::string(hostPort);
    }
    if (name.empty()) name = "127.0.0.1";
    // Covers both a missing port and one left empty after the colon, as in "localhost:".
    if (port.empty()) port = defaultPort;
    return scheme + "://" + name + ":" + port + path;
}

// Reads the environment on each call, so a changed OLLAMA_HOST takes effect with the next request.
// An unset variable is treated like an empty one.
std::string baseUrl() {
    const char* host = std::getenv("OLLAMA_HOST");
    return baseUrlFromHost(host != nullptr ? host : "");
}

// --- records ------------------------------------------------------------------------------------

void to_json(json& j, const LocalModelInfo& m) {
    j = json{{"name", m.name}, {"size", m.size}, {"modified_at", m.modified_at}};
}

// Members that are missing keep their empty value; a member of the wrong kind makes the entry unreadable
// (the caller's decoding fails as a whole).
void from_json(const json& j, LocalModelInfo& m) {
    // Clears what a reused `m` held, so that missing members do not keep values of an earlier
    // entry.
    m = LocalModelInfo{};
    if (!j.is_object()) throw json::type_error::create(302, "model entry is not an object", &j);
    if (const auto it = j.find("name"); it != j.end() && !it->is_null()) m.name = it->get<std::string>();
    if (const auto it = j.find("size"); it != j.end() && !it->is_null()) {
        // Checked by hand because the JSON library would convert 1.5 to 1 without complaint. For
        // the text members, get<std::string>() itself throws on a wrong kind.
        if (!it->is_number_integer()) throw json::type_error::create(302, "size is not an integer", &j);
        m.size = it->get<std::int64_t>();
    }
    if (const auto it = j.find("modified_at"); it != j.end() && !it->is_null())
        m.modified_at = it->get<std::string>();
}

// A body that is not JSON, such as a plain text or an HTML page, comes back unchanged, and so may
// be empty.
std::string Reply::errorMessage() const {
    if (json.is_object() && isErrorObject(json)) return json["error"].get<std::string>();
    return body;
}

// --- bodies and calls -------------------------------------------------------------------------------

json chatBody(const ChatRequest& request, bool stream) {
    json messages = json::array();
    for (const auto& m : request.messages) messages.push_back({{"role", m.role}, {"content", m.content}});
    json body{{"model", request.model}, {"messages", std::move(messages)}, {"stream", stream}};
    // Only null leaves the member out; an empty object is still sent.
    if (!request.options.is_null()) body["options"] = request.options;
    if (!request.keepAlive.empty()) body["keep_alive"] = request.keepAlive;
    return body;
}

json generateBody(const GenerateRequest& request) {
    // `stream` is written out as false because sendCall parses the body as one JSON value, which a
    // run of several objects is not.
    json body{{"model", request.model}, {"prompt", request.prompt}, {"stream", false}};
    if (!request.options.is_null()) body["options"] = request.options;
    if (!request.keepAlive.empty()) body["keep_alive"] = request.keepAlive;
    return body;
}

Result<Reply> listModels(const CallOptions& call) {
    // No method is set, so the request goes out with the default of http::Request and without a
    // body.
    http::Request request;
    request.url = baseUrl() + "/api/tags";
    request.timeout = call.timeout;
    request.cancel = call.cancel;
    return sendCall(request);
}

Result<Reply> chat(const ChatRequest& request, const CallOptions& call) {
    return sendCall(jsonCall("POST", "/api/chat", chatBody(request, false), call));
}

Result<Reply> generate(const GenerateRequest& request, const CallOptions& call) {
    return sendCall(jsonCall("POST", "/api/generate", generateBody(request), call));
}

// Sends a list of texts as `input`; its answer is read with decodeEmbeddings. The call below takes
// one text as `prompt` and pairs with decodeEmbedding, so the two readers are not interchangeable.
Result<Reply> embed(std::string_view model, const std::vector<std::string>& input, std::string_view keepAlive,
                    const CallOptions& call) {
    json body{{"model", model}, {"input", input}};
    if (!keepAlive.empty()) body["keep_alive"] = keepAlive;
    return sendCall(jsonCall("POST", "/api/embed", body, call));
}

Result<Reply> embeddings(std::string_view model, std::string_view prompt, std::string_view keepAlive,
                         const CallOptions& call) {
    json body{{"model", model}, {"prompt", prompt}};
    if (!keepAlive.empty()) body["keep_alive"] = keepAlive;
    return sendCall(jsonCall("POST", "/api/embeddings", body, call));
}

Result<Reply> deleteModel(std::string_view name, const CallOptions& call) {
    // The model is named in a JSON body, also for DELETE, so the name needs no URL escaping.
    return sendCall(jsonCall("DELETE", "/api/delete", json{{"name", name}}, call));
}

// The chunk callback and the code after http::stream share the locals below: the callback records
// why it stopped, and the code after it uses that to tell a caller's stop from bad data.
// `onObject` runs inside the call, before the status is known, so pieces may have been delivered
// when the call still ends in an error.
Result<StreamEnd> chatStream(const ChatRequest& request, const CallOptions& call,
                             const std::function<bool(const json&)>& onObject) {
    const auto httpRequest = jsonCall("POST", "/api/chat", chatBody(request, true), call);
    JsonObjectStream decoder;
    StreamEnd end;
    std::string firstError;
    // The status is known only once the body has ended, so the start of the body is kept for the
    // message of an answer that turns out to be a failure.
    std::string head;
    // Error objects set this too. It marks that the body was a stream of objects, not an error
    // page.
    bool decodedAny = false;
    bool stoppedByCaller = false;

    const auto streamed = http::stream(httpRequest, [&](std::string_view chunk) {
        // Filled before decoding, so that bytes the decoder rejects are kept too. An HTML error
        // page is malformed at its first "<", yet its text can still become the message.
        if (head.size() < kMaxErrorBodyBytes)
            head.append(chunk.substr(0, kMaxErrorBodyBytes - head.size()));
        if (decoder.malformed()) {
            // Nothing more decodes; read on only while this may still be a short error answer.
            return !decodedAny && head.size() < kMaxErrorBodyBytes;
        }
        decoder.feed(chunk, [&](json object) {
            decodedAny = true;
            if (isErrorObject(object)) {
                // The first error is kept, since later ones may only follow from it. Returning
                // true reads on, so pieces after an error object are still delivered.
                if (firstError.empty()) firstError = object["error"].get<std::string>();
                return true;
            }
            if (!onObject(object)) {
                stoppedByCaller = true;
                return false;
            }
            return true;
        });
        if (stoppedByCaller) return false;
        // Once objects have arrived, bad data ends the transfer. With none decoded yet, reading
        // goes on to collect the possible error answer and learn its status.
        if (decoder.malformed() && decodedAny) return false;
        return true;
    });

    if (!streamed) {
        // Cut short by the decoder (not by the caller or the cancel handle): the objects before the bad
        // data were delivered, which is how a stream that goes bad ends.
        const bool cancelled = stoppedByCaller || (call.cancel && call.cancel->cancelled());
        // A false return from the callback makes http::stream fail as cancelled, just as the
        // cancel handle does, so all three conditions are needed to single out the decoder's stop.
        // A timeout after bad data has another failure kind and stays an error.
        if (!cancelled && decoder.malformed() && http::failureKind(streamed.error()) == http::FailureKind::Cancelled) {
            // The failed result carries no status, so 200 is filled in; `malformed` keeps ok()
            // false.
            end.status = 200;
            end.malformed = true;
            end.error = firstError;
            return end;
        }
        return std::unexpected(streamed.error());
    }
    end.status = streamed->status;
    // A body that ends inside an object, like `{"a":1}{"b`, leaves text in the decoder without
    // being malformed there, so both are asked.
    end.malformed = decoder.malformed() || decoder.unfinished();
    if (end.status != 200) {
        // The whole start of the body is tried as one JSON value first. If it was cut at the size
        // limit or holds several objects it does not parse, and the first streamed error or the
        // raw text is used.
        const json whole = readJsonOrDiscarded(head);
        end.error = whole.is_object() && isErrorObject(whole) ? whole["error"].get<std::string>()
                    : !firstError.empty()                      ? firstError
                                                               : head;
    } else {
        end.error = firstError;
    }
    return end;
}

// --- reading answers ----------------------------------------------------------------------------

std::string replyText(const json& reply) {
    // A discarded value, as Reply::json holds for a body that is not JSON, is no object and gives
    // "" here.
    if (!reply.is_object()) return {};
    if (const auto it = reply.find("response"); it != reply.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
        return it->get<std::string>();
    // Blocking chat answers keep their text in the same place as streamed pieces.
    return streamPiece(reply);
}

std::string streamPiece(const json& object) {
    // Each level is checked before it is entered, so an object without text, such as a closing one
    // with statistics, gives "" and not an exception.
    if (!object.is_object()) return {};
    const auto message = object.find("message");
    if (message == object.end() || !message->is_object()) return {};
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) return {};
    return content->get<std::string>();
}

std::optional<std::vector<LocalModelInfo>> decodeModels(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto models = reply.find("models");
    // No list and an empty list both mean that no model is installed, which callers can tell from
    // the nullopt of an unreadable answer.
    if (models == reply.end() || models->is_null()) return std::vector<LocalModelInfo>{};
    if (!models->is_array()) return std::nullopt;
    // from_json throws on a bad entry, which discards the entries already read: the result is the
    // full list or nothing.
    try {
        return models->get<std::vector<LocalModelInfo>>();
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::vector<double>>> decodeEmbeddings(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto list = reply.find("embeddings");
    if (list == reply.end() || list->is_null()) return std::vector<std::vector<double>>{};
    if (!list->is_array()) return std::nullopt;
    std::vector<std::vector<double>> out;
    out.reserve(list->size());
    for (const auto& v : *list) {
        auto vector = decodeVector(v);
        // Leaving out one bad vector would break the match by position between the others and the
        // texts sent, so the whole answer is refused.
        if (!vector) return std::nullopt;
        out.push_back(std::move(*vector));
    }
    return out;
}

std::optional<std::vector<double>> decodeEmbedding(const json& reply) {
    if (!reply.is_object()) return std::nullopt;
    const auto v = reply.find("embedding");
    // An absent vector is empty but present, so callers must check for empty() as well as for
    // nullopt before using it.
    if (v == reply.end() || v->is_null()) return std::vector<double>{};
    return decodeVector(*v);
}

// --- stream decoding ------------------------------------------------------------------------------

bool JsonObjectStream::feed(std::string_view bytes, const std::function<bool(json)>& onObject) {
    // Tracks nesting depth and string state byte by byte and parses a piece once its outermost
    // bracket closes. All state lives in members, so a chunk may end anywhere, even between a
    // backslash and the character it escapes.
    if (malformed_ || stopped_) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // Between objects only blanks and "{" are allowed, so a top-level array or a bare word is
        // malformed. `current_` is empty at this point, which is what unfinished() relies on.
        if (depth_ == 0) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
            if (c != '{') {
                malformed_ = true;
                return false;
            }
        }
        current_ += c;
        // Brackets inside strings must not change the depth: in `{"content":"}"}` the first "}" is
        // text. An escaped quote does not end the string, while in `"\\"` the second backslash
        // uses up the escape, so the last quote does.
        if (inString_) {
            if (escaped_) escaped_ = false;
            else if (c == '\\') escaped_ = true;
            else if (c == '"') inString_ = false;
        } else if (c == '"') {
            inString_ = true;
        } else if (c == '{' || c == '[') {
            // Both bracket kinds share one counter. `{"a":[1}]` goes 1, 2, 1, 0 and is cut out as
            // complete; the parser then rejects it.
            ++depth_;
        } else if (c == '}' || c == ']') {
            --depth_;
            if (depth_ == 0) {
                json object = readJsonOrDiscarded(current_);
                // Cleared before the callback runs, so the next object starts empty whatever the
                // callback returns.
                current_.clear();
                if (object.is_discarded()) {
                    malformed_ = true;
                    return false;
                }
                if (!onObject(std::move(object))) {
                    // The rest of `bytes` is dropped, and the flag makes later calls return at
                    // once. It is kept apart from `malformed_` so that a caller's stop is not
                    // reported as bad data.
                    stopped_ = true;
                    return false;
                }
            }
        }
        // Checked after each byte, so an object that does not close is given up just past the
        // limit, even within one large chunk.
        if (current_.size() > kMaxObjectBytes) {
            malformed_ = true;
            return false;
        }
    }
    return true;
}

}  // namespace mv::ollama
