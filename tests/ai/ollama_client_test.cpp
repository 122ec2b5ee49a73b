/*
 * Checks the Ollama HTTP client against a fake model server on the local machine, from reading the
 * server address to decoding whole and streamed replies. Address, decoder and reply tests call
 * plain functions on literal input; the fixture tests point OLLAMA_HOST at the fake server, call
 * the client, then look at the result and at the requests the server recorded. Two kinds of
 * failure are kept apart throughout: an empty Result means no complete exchange took place
 * (timeout, refused, cancelled), while a bad status or bad data arrives as a value whose ok() is
 * false.
 */
#include "ai/ollama_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/ollama_test_support.hpp"
#include "fakes/fake_model_server.hpp"

namespace mv::ollama {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::FakeModelServer;
using test::RouteScript;

TEST(OllamaAddress, ReadsOllamaHostAsTheServerDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "http://localhost:11434"},
        {"  ", "http://localhost:11434"},
        {"127.0.0.1:5000", "http://127.0.0.1:5000"},
        {"localhost", "http://localhost:11434"},
        {"0.0.0.0", "http://0.0.0.0:11434"},
        {":8080", "http://127.0.0.1:8080"},
        {"http://models.local", "http://models.local:80"},
        {"https://models.local/", "https://models.local:443"},
        {"HTTP://host:9000/base/", "http://host:9000/base"},
        {"[::1]:9000", "http://[::1]:9000"},
        {"::1", "http://[::1]:11434"},
    };
    for (const auto& [host, url] : cases) EXPECT_EQ(baseUrlFromHost(host), url) << host;

    // The table passes the host as an argument; from here it comes from the environment. The
    // second value is seen without a restart, so baseUrl() must keep reading the variable and not
    // hold on to its first answer. Other tests depend on that when they change the address midway.
    test::ScopedEnv env;
    env.unset("OLLAMA_HOST");
    EXPECT_EQ(baseUrl(), kDefaultBaseUrl);
    env.set("OLLAMA_HOST", "127.0.0.1:4321");
    EXPECT_EQ(baseUrl(), "http://127.0.0.1:4321");
}

// Feeds `chunks` one by one and returns the objects decoded (as text) and whether the data was malformed
// or cut off.
struct Decoded {
    std::vector<std::string> objects;
    bool malformed = false;
    bool unfinished = false;
};
// The callback always asks for more and the result of feed() is ignored, so later chunks are still
// fed after bad data. Both flags are read only after the last chunk, because an object that is
// open between two chunks is normal.
Decoded decode(const std::vector<std::string>& chunks) {
    JsonObjectStream stream;
    Decoded out;
    for (const auto& chunk : chunks) {
        stream.feed(chunk, [&](json object) {
            out.objects.push_back(object.dump());
            return true;
        });
    }
    out.malformed = stream.malformed();
    out.unfinished = stream.unfinished();
    return out;
}

TEST(JsonObjectStream, DecodesObjectsWhateverTheLineBreaks) {
    const std::vector<std::string> ab{R"({"a":1})", R"({"b":2})"};
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::vector<std::string> objects;
        bool malformed;
        bool unfinished;
    };
    // The decoder must find object ends itself, as neither line breaks nor read boundaries mark
    // them. In the braces row a plain count of braces would stop at the "}" inside the text, and
    // the escaped backslash before the closing quote must not be taken as escaping that quote. The
    // Korean row cuts a three-byte UTF-8 character after its second byte. After garbage, the
    // valid-looking {"b":2} in the same chunk is not delivered. An object still open at the end is
    // unfinished, not malformed.
    const Case cases[] = {
        {"one per line", {"{\"a\":1}\n{\"b\":2}\n"}, ab, false, false},
        {"glued on one line", {R"({"a":1}{"b":2})"}, ab, false, false},
        {"split across reads", {"{\"a\"", ":1}\n{", "\"b\":", "2}", "\n"}, ab, false, false},
        {"one byte per read", {"{", "\"", "a", "\"", ":", "1", "}", "\r\n", " ", "{", "\"b\":2", "}"}, ab, false, false},
        {"braces and quotes inside texts",
         {R"({"m":"} { \"x\" [)", R"(\\"}{"n":"\u0022]"})"},
         {R"({"m":"} { \"x\" [\\"})", R"({"n":"\"]"})"}, false, false},
        {"Korean text split inside a character",
         {"{\"c\":\"\xEC\x95", "\x88\xEB\x85\x95\"}"}, {"{\"c\":\"안녕\"}"}, false, false},
        {"nested objects and lists", {R"({"m":{"c":[1,{"d":[]}]}})"}, {R"({"m":{"c":[1,{"d":[]}]}})"}, false, false},
        {"garbage after objects", {"{\"a\":1}\n", "data: {\"b\":2}\n"}, {R"({"a":1})"}, true, false},
        {"broken object", {"{\"a\":1}{\"b\":}"}, {R"({"a":1})"}, true, false},
        {"cut off at the end", {"{\"a\":1}{\"b\":"}, {R"({"a":1})"}, false, true},
        {"nothing", {}, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto d = decode(c.chunks);
        EXPECT_EQ(d.objects, c.objects);
        EXPECT_EQ(d.malformed, c.malformed);
        EXPECT_EQ(d.unfinished, c.unfinished);
    }
}

TEST(JsonObjectStream, StopsWhenTheReaderSaysSo) {
    JsonObjectStream stream;
    int seen = 0;
    // The reader returns true for the first object (1 < 2) and false for the second (2 < 2 fails),
    // so the third is never handed over although it is in the same chunk.
    EXPECT_FALSE(stream.feed(R"({"a":1}{"b":2}{"c":3})", [&](json) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
    // This reader would accept more, yet it is not called: a stop is final for the stream, and
    // later feeds return false at once.
    EXPECT_FALSE(stream.feed(R"({"d":4})", [&](json) { return ++seen, true; }));
    EXPECT_EQ(seen, 2);
}

// Gives a test its own running fake server and an environment that leads the client to it, so the
// client calls need no address argument.
class OllamaClient : public ::testing::Test {
protected:
    void SetUp() override {
        server.start();
        env.set("OLLAMA_HOST", server.hostValue());
    }

    // Leaves options and keepAlive unset; a request built this way must produce a body without
    // those keys.
    ChatRequest request(std::string content = "안녕") {
        return {.model = "qwen2.5:1.5b", .messages = {{"system", "규칙"}, {"user", std::move(content)}}};
    }

    // Runs a streamed chat and collects its pieces.
    std::pair<Result<StreamEnd>, std::vector<std::string>> streamed(const CallOptions& call = {},
                                                                    int stopAfter = -1) {
        std::vector<std::string> pieces;
        auto end = chatStream(request(), call, [&](const json& object) {
            pieces.push_back(streamPiece(object));
            // A negative stopAfter never stops. Otherwise the piece is stored before the count is
            // compared, so stopAfter = 2 returns exactly two pieces, the second being the one that
            // ends the stream.
            return stopAfter < 0 || static_cast<int>(pieces.size()) < stopAfter;
        });
        return {std::move(end), std::move(pieces)};
    }

    FakeModelServer server;
    test::ScopedEnv env;
};

TEST_F(OllamaClient, SendsTheBodiesOfTheInterface) {
    auto chatRequest = request();
    chatRequest.options = {{"num_ctx", 4096}, {"temperature", 0.6}};
    chatRequest.keepAlive = "60m";
    ASSERT_TRUE(chat(chatRequest));
    ASSERT_TRUE(chat(request()));
    ASSERT_TRUE(generate({.model = "qwen2.5:1.5b", .prompt = "문장", .options = {{"temperature", 0.1}}}));
    ASSERT_TRUE(embed("nomic-embed-text", {"가", "나"}, "60m"));
    ASSERT_TRUE(embeddings("nomic-embed-text", "가", "60m"));
    ASSERT_TRUE(deleteModel("qwen2.5:7b"));

    const auto requests = server.requests();
    // Must abort on a mismatch, since the loop below uses the request index on three tables of six
    // rows that follow the order of the calls above.
    ASSERT_EQ(requests.size(), 6u);
    // Parsed JSON is compared, so key order does not matter but an extra or missing key does. The
    // second row shows that unset options and keep_alive are left out, not sent as null or empty.
    // The embedding and delete bodies carry no "stream" key, and delete names its model with
    // "name" where the others use "model".
    const json expected[] = {
        {{"model", "qwen2.5:1.5b"},
         {"messages", {{{"role", "system"}, {"content", "규칙"}}, {{"role", "user"}, {"content", "안녕"}}}},
         {"stream", false},
         {"options", {{"num_ctx", 4096}, {"temperature", 0.6}}},
         {"keep_alive", "60m"}},
        {{"model", "qwen2.5:1.5b"},
         {"messages", {{{"role", "system"}, {"content", "규칙"}}, {{"role", "user"}, {"content", "안녕"}}}},
         {"stream", false}},
        {{"model", "qwen2.5:1.5b"}, {"prompt", "문장"}, {"stream", false}, {"options", {{"temperature", 0.1}}}},
        {{"model", "nomic-embed-text"}, {"input", {"가", "나"}}, {"keep_alive", "60m"}},
        {{"model", "nomic-embed-text"}, {"prompt", "가"}, {"keep_alive", "60m"}},
        {{"name", "qwen2.5:7b"}},
    };
    const char* paths[] = {"/api/chat", "/api/chat", "/api/generate", "/api/embed", "/api/embeddings", "/api/delete"};
    const char* methods[] = {"POST", "POST", "POST", "POST", "POST", "DELETE"};
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(requests[i].method, methods[i]);
        EXPECT_EQ(requests[i].path, paths[i]);
        EXPECT_EQ(requests[i].headers.at("Content-Type"), "application/json");
        EXPECT_EQ(json::parse(requests[i].body), expected[i]);
    }
}

TEST_F(OllamaClient, ReadsTheAnswers) {
    server.setModels({{"qwen2.5:1.5b", 986061892, "2025-03-01T10:00:00+09:00"}, {"nomic-embed-text:latest", 274302450, "x"}});
    const auto tags = listModels();
    ASSERT_TRUE(tags);
    // The line before only proves that an answer came; ok() judges the answer itself, so both are
    // needed before decoding.
    ASSERT_TRUE(tags->ok());
    const auto models = decodeModels(tags->json);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->size(), 2u);
    EXPECT_EQ((*models)[0].name, "qwen2.5:1.5b");
    EXPECT_EQ((*models)[0].size, 986061892);
    EXPECT_EQ((*models)[0].modified_at, "2025-03-01T10:00:00+09:00");

    const auto chatted = chat(request("질문"));
    ASSERT_TRUE(chatted);
    // The fake server echoes the model and the user's text, so this one string shows that both
    // reached it and that the reply was read from the right place.
    EXPECT_EQ(replyText(chatted->json), "[qwen2.5:1.5b] 질문");
    const auto generated = generate({.model = "m", .prompt = "p"});
    ASSERT_TRUE(generated);
    EXPECT_EQ(replyText(generated->json), "[m] p");

    // The repeated first text makes order visible: vectors 0 and 2 must match and vector 1 must
    // differ, which holds only if the vectors come back in input order.
    const auto batch = embed("nomic-embed-text", {"가", "나", "가"}, "60m");
    ASSERT_TRUE(batch);
    const auto vectors = decodeEmbeddings(batch->json);
    ASSERT_TRUE(vectors);
    ASSERT_EQ(vectors->size(), 3u);
    EXPECT_EQ((*vectors)[0], FakeModelServer::vectorFor("가", 8));
    EXPECT_EQ((*vectors)[0], (*vectors)[2]);
    EXPECT_NE((*vectors)[0], (*vectors)[1]);
    const auto single = embeddings("nomic-embed-text", "나", "60m");
    ASSERT_TRUE(single);
    // The single-text endpoint uses another reply shape but must yield the same vector as the
    // batch gave for that text.
    EXPECT_EQ(decodeEmbedding(single->json), (*vectors)[1]);
}

TEST(OllamaReplies, ReadEachFormAndRefuseOthers) {
    // The blocking text: `response` first when it is a non-empty text, else `message.content`.
    const std::pair<json, std::string> texts[] = {
        {{{"response", "r"}, {"message", {{"content", "m"}}}}, "r"},
        {{{"response", ""}, {"message", {{"content", "m"}}}}, "m"},
        {{{"response", 3}, {"message", {{"content", "m"}}}}, "m"},
        {{{"message", "m"}}, ""},
        {json::array(), ""},
    };
    // A "response" that is empty or not a text falls through to the message, and a reply of an
    // unexpected shape gives an empty text instead of throwing.
    for (const auto& [reply, text] : texts) EXPECT_EQ(replyText(reply), text) << reply;

    // A missing key is tolerated and a wrong type is not: no "models" gives an empty list and no
    // "size" gives 0, but "models" as text, a numeric name or a size of "big" refuses the whole
    // reply.
    EXPECT_EQ(decodeModels(json::object()), std::vector<LocalModelInfo>{});
    EXPECT_EQ(decodeModels({{"models", json::array({{{"name", "a"}}})}})->at(0).size, 0);
    EXPECT_FALSE(decodeModels({{"models", "none"}}));
    EXPECT_FALSE(decodeModels({{"models", {{{"name", 5}}}}}));
    EXPECT_FALSE(decodeModels({{"models", {{{"name", "a"}, {"size", "big"}}}}}));
    EXPECT_FALSE(decodeModels(json::parse("[]")));

    // An error object decodes to an empty vector, not to a failure, so the decoder alone cannot
    // tell a caller that the request failed. One bad element, in contrast, refuses the whole list.
    EXPECT_EQ(decodeEmbedding({{"error", "model not found"}}), std::vector<double>{});
    EXPECT_FALSE(decodeEmbedding({{"embedding", {1, "x"}}}));
    EXPECT_FALSE(decodeEmbeddings({{"embeddings", {{1, 2}, 3}}}));

    Reply failed{.status = 500, .body = R"({"error":"model requires more system memory"})"};
    failed.json = json::parse(failed.body);
    EXPECT_EQ(failed.errorMessage(), "model requires more system memory");
    Reply plain{.status = 404, .body = "404 page not found"};
    // The false argument makes parse return a discarded value instead of throwing on plain text;
    // errorMessage() then falls back to the raw body.
    plain.json = json::parse(plain.body, nullptr, false);
    EXPECT_EQ(plain.errorMessage(), "404 page not found");
}

TEST_F(OllamaClient, StreamHandsOverEachPieceAsItArrives) {
    server.setStreamPieces({"첫 ", "두 ", "셋"}, 30ms);
    const auto [end, pieces] = streamed();
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_TRUE(end->ok());
    // Three texts give four pieces, because the last object handed to the reader carries no text.
    // Readers must accept an empty piece.
    EXPECT_EQ(pieces, (std::vector<std::string>{"첫 ", "두 ", "셋", ""}));
    EXPECT_EQ(json::parse(server.requests("/api/chat").at(0).body)["stream"], true);
}

TEST_F(OllamaClient, StreamDecodesObjectsSplitAndGluedOverTheWire) {
    const auto piece = [](const std::string& text) {
        return json{{"message", {{"role", "assistant"}, {"content", text}}}, {"done", false}}.dump();
    };
    const std::string a = piece("가"), b = piece("나"), c = piece("다");
    // Cuts the objects where they are hardest to follow: the first read ends after seven bytes of
    // a, the second holds the rest of a, all of b and three bytes of c with no line break between
    // b and c. The gap between chunks makes it likely that they arrive as separate reads.
    server.script("/api/chat", {.chunks = {a.substr(0, 7), a.substr(7) + "\n" + b + c.substr(0, 3),
                                           c.substr(3) + "\n", R"({"done":true})"},
                                .chunkGap = 20ms});
    const auto [end, pieces] = streamed();
    ASSERT_TRUE(end) << end.error().message;
    EXPECT_TRUE(end->ok());
    EXPECT_EQ(pieces, (std::vector<std::string>{"가", "나", "다", ""}));
}

TEST_F(OllamaClient, StreamEndsOnMalformedDataAfterDeliveringWhatCameBefore) {
    server.setStreamPieces({"하나 ", "둘"});
    for (const char* tail : {"not json at all\n", "{\"message\":{\"content\":\"cut"}) {
        SCOPED_TRACE(tail);
        // The script sets only the tail, so the pieces set above are still sent first. One tail is
        // garbage and the other an object cut short; StreamEnd reports both as malformed, while
        // the status stays 200 because the server had accepted the request.
        server.script("/api/chat", {.malformedTail = tail});
        const auto [end, pieces] = streamed();
        ASSERT_TRUE(end) << end.error().message;
        EXPECT_EQ(end->status, 200);
        EXPECT_TRUE(end->malformed);
        EXPECT_FALSE(end->ok());
        EXPECT_EQ(pieces, (std::vector<std::string>{"하나 ", "둘"}));
    }
}

TEST_F(OllamaClient, StreamReportsTheServersFailureWithoutPieces) {
    struct Case {
        RouteScript script;
        long status;
        std::string error;
    };
    // In the last row the status is 200 and only the error text marks the failure, so a caller
    // that checks the status alone would miss it.
    const Case cases[] = {
        {{.status = 500, .body = R"j({"error":"model requires more system memory (5.1 GiB)"})j"}, 500,
         "model requires more system memory (5.1 GiB)"},
        {{.status = 404, .body = "404 page not found"}, 404, "404 page not found"},
        // An error object inside an accepted stream is no piece either.
        {{.chunks = {R"({"message":{"content":"a"}})", R"({"error":"runner crashed"})"}}, 200, "runner crashed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        server.script("/api/chat", c.script);
        const auto [end, pieces] = streamed();
        ASSERT_TRUE(end) << end.error().message;
        EXPECT_EQ(end->status, c.status);
        EXPECT_EQ(end->error, c.error);
        EXPECT_FALSE(end->ok());
        // Allows no piece at all, as in the first two rows, but an empty piece made from the error
        // object would fail here.
        for (const auto& p : pieces) EXPECT_EQ(p, "a");
    }
}

TEST_F(OllamaClient, StreamIsCancelledMidWay) {
    server.setStreamPieces({"1", "2", "3", "4", "5", "6", "7", "8"}, 100ms);
    {
        SCOPED_TRACE("by the reader");
        const auto [end, pieces] = streamed({}, 2);
        // A stop by the reader ends as a failed Result, not as a short but successful stream, so
        // callers can tell it from a complete answer.
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error().message, "cancelled");
        EXPECT_EQ(pieces, (std::vector<std::string>{"1", "2"}));
    }
    {
        SCOPED_TRACE("through the cancel handle");
        auto cancel = std::make_shared<CancelToken>();
        std::vector<std::string> pieces;
        const auto end = chatStream(request(), {.cancel = cancel}, [&](const json& object) {
            pieces.push_back(streamPiece(object));
            // The reader keeps returning true, so only the token can end this stream.
            if (pieces.size() == 3) cancel->cancel();
            return true;
        });
        ASSERT_FALSE(end);
        EXPECT_EQ(end.error().message, "cancelled");
        // Only a range is checked, since pieces may still be delivered between the cancel and the
        // moment it takes effect; fewer than eight shows that the stream did not run to its end.
        EXPECT_GE(pieces.size(), 3u);
        EXPECT_LT(pieces.size(), 8u);
    }
}

TEST_F(OllamaClient, TransportFailuresMeanTheServerDoesNotRun) {
    server.script("/api/tags", {.hang = true});
    // The server accepts the request and stays silent, so only the short timeout ends the call.
    const auto hung = listModels({.timeout = 300ms});
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().message, "timeout");

    env.set("OLLAMA_HOST", "127.0.0.1:" + std::to_string(test::unusedLoopbackPort()));
    const auto refused = chat(request());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "connection refused");
    // The streamed call must report the same message as the blocking one and never call the
    // reader.
    const auto [end, pieces] = streamed();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().message, "connection refused");
    EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace mv::ollama
