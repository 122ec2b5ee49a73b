/*
 * Starts a real ShellTransport on a loopback port for each fixture test and talks to it over HTTP,
 * with httplib where a normal client will do and with raw sockets where requests must be
 * unfinished or oversized. The fixtures differ in files and options: one has small pages and a low
 * body limit, one has files with stored compressed forms, one uses default limits under load. Each
 * binds first, then serves on its own thread until TearDown stops it. Calls pass the transport's
 * checks before reaching the OpRegistry, and events published on the EventHub come out on the open
 * streams.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <brotli/encode.h>
#include <httplib.h>
#include <zlib.h>

#include "rpc/transport.hpp"
#include "support/raw_socket.hpp"

namespace mv {
namespace {

constexpr std::string_view kIndex = "<!doctype html><title>t</title>";
constexpr std::string_view kScript = "console.log(1)";
// Paths are stored without the leading slash that requests carry, and "/" is answered with
// index.html. The editor page has the same bytes as the index, so only its path can account for a
// different policy.
const std::array<EmbeddedFile, 3> kFiles{
    {{"index.html", kIndex}, {"assets/app-1.js", kScript}, {"hwp-editor/index.html", kIndex}}};

// Server with two operations and a body limit low enough to exceed cheaply. Emit publishes to the
// same hub the transport streams from, so a test can cause events by an ordinary call.
class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ops.add("Echo", [](std::string text) { return text; });
        ops.add("Emit", [this](std::string name) { events.publish(name, Json{{"n", 1}}); });
        transport = std::make_unique<ShellTransport>(ops, events, kFiles, TransportOptions{.maxBodyBytes = 1024});
        // Binding happens before the thread starts, so the port is known and clients can connect
        // even if run() has not begun its loop.
        ASSERT_TRUE(transport->bind().has_value());
        server = std::thread([this] { transport->run(); });
    }
    void TearDown() override {
        // run() blocks its thread until stop() is called, so the order matters: joining first
        // would wait forever.
        transport->stop();
        server.join();
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", transport->port());
        // A server that never answers makes the test fail after five seconds instead of hanging
        // it.
        c.set_read_timeout(5, 0);
        return c;
    }
    httplib::Headers auth(httplib::Headers extra = {}) {
        // Headers is a multimap, so the token is added beside whatever the caller passed in.
        extra.emplace("X-Marovinta-Token", transport->token());
        return extra;
    }

    // Members are destroyed in reverse order, so the transport goes before the operations and the
    // hub it was built with.
    OpRegistry ops;
    EventHub events;
    std::unique_ptr<ShellTransport> transport;
    std::thread server;
};

TEST_F(TransportTest, CallsAnOperationWithTheToken) {
    auto res = client().Post("/api/op/Echo", auth(), R"(["안녕"])", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The inner parentheses keep the preprocessor from splitting the braces at a comma.
    EXPECT_EQ(Json::parse(res->body), (Json{{"result", "안녕"}}));
    EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'self'"), std::string::npos);
}

TEST_F(TransportTest, RefusesRequestsThatAreNotOurs) {
    const std::string port = std::to_string(transport->port());
    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
    };
    const Case cases[] = {
        {"no token", {}, 401},
        {"wrong token", {{"X-Marovinta-Token", std::string(64, 'a')}}, 401},
        {"short token", {{"X-Marovinta-Token", transport->token().substr(0, 10)}}, 401},
        {"foreign origin", auth({{"Origin", "http://evil.example"}}), 403},
        {"origin on another port", auth({{"Origin", "http://127.0.0.1:1"}}), 403},
        {"null origin", auth({{"Origin", "null"}}), 403},
        {"foreign host (DNS rebinding)", auth({{"Host", "evil.example:" + port}}), 403},
        {"own origin", auth({{"Origin", "http://127.0.0.1:" + port}}), 200},
        {"localhost origin", auth({{"Origin", "http://localhost:" + port}}), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = client().Post("/api/op/Echo", c.headers, R"(["x"])", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        if (c.status != 200) {
            // A refusal must not carry the operation's answer along with its error status.
            EXPECT_EQ(res->body.find("\"result\""), std::string::npos);
        }
    }
    // The interface files are not served to other sites either.
    auto page = client().Get("/", {{"Host", "evil.example:" + port}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 403);
}

TEST_F(TransportTest, AnswersBadCallsWithClearErrors) {
    struct Case {
        const char* path;
        std::string body;
        int status;
        std::string error;
    };
    // Two kinds of failure are kept apart. A body that cannot be read as an argument list gets 400
    // or 413, while a call that was read but refused by the registry gets 200 with an "error"
    // field. An empty body counts as no arguments, hence the complaint about the number. The 2000
    // letters exceed the fixture's limit of 1024 bytes.
    const Case cases[] = {
        {"/api/op/Echo", "not json", 400, "the request body must be a JSON array of arguments"},
        {"/api/op/Echo", R"({"a":1})", 400, "the request body must be a JSON array of arguments"},
        {"/api/op/Echo", "[1]", 200, "argument 1 of Echo must be a string"},
        {"/api/op/Echo", "", 200, "Echo expects 1 argument, got 0"},
        {"/api/op/Nope", "[]", 200, "unknown operation: Nope"},
        {"/api/op/Echo", "[\"" + std::string(2000, 'x') + "\"]", 413, "request body too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 20));
        auto res = client().Post(c.path, auth(), c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(Json::parse(res->body).value("error", ""), c.error);
    }
}

TEST_F(TransportTest, ListsOperationsAndServesFiles) {
    auto list = client().Get("/api/ops", auth());
    ASSERT_TRUE(list);
    // The list comes back sorted and needs the token, unlike the files requested below.
    EXPECT_EQ(Json::parse(list->body), (Json{"Echo", "Emit"}));

    struct Case {
        const char* path;
        int status;
        const char* type;
        std::string_view body;
    };
    const Case cases[] = {
        {"/", 200, "text/html; charset=utf-8", kIndex},
        {"/index.html", 200, "text/html; charset=utf-8", kIndex},
        {"/assets/app-1.js", 200, "text/javascript; charset=utf-8", kScript},
        {"/missing.js", 404, "text/plain; charset=utf-8", "not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = client().Get(c.path);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status);
        EXPECT_EQ(res->get_header_value("Content-Type"), c.type);
        EXPECT_EQ(res->body, c.body);
    }
}

// The editor page may run WebAssembly and be framed by the interface only; the interface may frame it
// (under either loopback name) and https pages, and nothing else runs WebAssembly.
TEST_F(TransportTest, GivesTheEditorPageAndTheInterfaceTheirOwnPolicies) {
    const std::string port = std::to_string(transport->port());
    // The page may have been opened under either loopback name, and a browser treats them as
    // different origins, so both must be listed.
    const std::string both = "http://127.0.0.1:" + port + " http://localhost:" + port;
    auto editor = client().Get("/hwp-editor/index.html");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->status, 200);
    const std::string editorPolicy = editor->get_header_value("Content-Security-Policy");
    EXPECT_NE(editorPolicy.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos);
    EXPECT_NE(editorPolicy.find("frame-ancestors " + both + ";"), std::string::npos);
    EXPECT_NE(editorPolicy.find("connect-src 'self';"), std::string::npos);
    // Browsers enforce several policy headers together, so a general policy sent next to this one
    // would take away the WebAssembly permission again. Exactly one header may go out.
    EXPECT_EQ(editor->get_header_value_count("Content-Security-Policy"), 1u) << editorPolicy;

    for (const char* path : {"/", "/index.html"}) {
        SCOPED_TRACE(path);
        auto page = client().Get(path);
        ASSERT_TRUE(page);
        const std::string policy = page->get_header_value("Content-Security-Policy");
        EXPECT_EQ(page->get_header_value_count("Content-Security-Policy"), 1u);
        EXPECT_NE(policy.find("frame-src 'self' " + both + " https:"), std::string::npos) << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos);
        EXPECT_EQ(policy.find("wasm-unsafe-eval"), std::string::npos);
    }
    auto script = client().Get("/assets/app-1.js");
    ASSERT_TRUE(script);
    // Permission to frame belongs to the interface pages; a script's answer does not carry it.
    EXPECT_EQ(script->get_header_value("Content-Security-Policy").find("frame-src"), std::string::npos);
}

std::string brotliOf(std::string_view raw) {
    // The buffer starts at the worst-case size. The encoder reads size as the room available and
    // overwrites it with the bytes written, and the string is then cut to that.
    std::string out(BrotliEncoderMaxCompressedSize(raw.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE, raw.size(),
                                      reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string gzipOf(std::string_view raw) {
    z_stream z{};
    // For zlib, 15 is the largest window and adding 16 asks for a gzip header and trailer instead
    // of the zlib ones.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the whole output, so a single deflate call with Z_FINISH must
    // reach the end of the stream.
    std::string out(deflateBound(&z, raw.size()) + 32, '\0');
    // The cast only satisfies zlib's non-const pointer type; deflate does not write to its input.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Files with their build-time compressed forms, as the generated table holds them.
class TransportCodings : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 4000; ++i) script += "export const 학생" + std::to_string(i) + " = '생활기록부';\n";
        index = "<!doctype html><title>교사</title>" + std::string(2000, ' ') + "<p>본문</p>";
        plain = std::string(5000, 'a');  // compressible, but stored without a compressed form
        br = brotliOf(script);
        gz = gzipOf(script);
        indexBr = brotliOf(index);
        indexGz = gzipOf(index);
        // The strings must be filled before this table is built from them. The last entry has no
        // compressed forms, which is the case for serving a file raw to a client that accepts
        // everything.
        files = {{{"index.html", index, indexBr, indexGz},
                  {"assets/index-Ab12Cd34.js", script, br, gz},
                  {"hwp-editor/index.html", index, indexBr, indexGz},
                  {"notes.txt", plain}}};
        ops.add("Echo", [](std::string text) { return text; });
        // Default options, because the 1024-byte limit of the other fixture would refuse the
        // 20000-letter call made below.
        transport = std::make_unique<ShellTransport>(ops, events, files, TransportOptions{});
        ASSERT_TRUE(transport->bind().has_value());
        server = std::thread([this] { transport->run(); });
    }
    void TearDown() override {
        transport->stop();
        server.join();
    }
    // Bodies exactly as sent: the client does not decode them.
    httplib::Client rawClient() {
        httplib::Client c("127.0.0.1", transport->port());
        c.set_read_timeout(5, 0);
        c.set_decompress(false);
        return c;
    }

    // Declared ahead of files and transport, so these contents are destroyed after both.
    std::string script, index, plain, br, gz, indexBr, indexGz;
    std::array<EmbeddedFile, 4> files;
    OpRegistry ops;
    EventHub events;
    std::unique_ptr<ShellTransport> transport;
    std::thread server;
};

TEST_F(TransportCodings, ServesTheStoredFormTheClientAccepts) {
    struct Case {
        const char* accept;
        const char* coding;  // "" for the raw bytes
        const std::string* body;
    };
    // Equal weights go to br, otherwise the higher q wins: gzip at 1 beats br at 0.5. A q of 0
    // rules a coding out, and a coding named outright overrides "*", so "*;q=0, gzip" still gets
    // gzip. Names ignore case and x-gzip means gzip. With no stored form left, as for deflate, the
    // raw bytes are sent.
    const Case cases[] = {
        {"gzip, deflate, br", "br", &br},
        {"br", "br", &br},
        {"BR;q=1.0", "br", &br},
        {"gzip", "gzip", &gz},
        {"gzip;q=1, br;q=0.5", "gzip", &gz},
        {"br;q=0, gzip", "gzip", &gz},
        {"x-gzip", "gzip", &gz},
        {"*", "br", &br},
        {"*;q=0, gzip", "gzip", &gz},
        {"deflate", "", &script},
        {"identity", "", &script},
        {"br;q=0, gzip;q=0", "", &script},
        {"", "", &script},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accept);
        auto res = rawClient().Get("/assets/index-Ab12Cd34.js", {{"Accept-Encoding", c.accept}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Encoding"), c.coding);
        // An absent header also reads as "", so the count is what proves that raw answers have no
        // Content-Encoding at all.
        EXPECT_EQ(res->get_header_value_count("Content-Encoding"), *c.coding ? 1u : 0u);
        // Sent with the raw form too: a cache that stored any of the answers must know that they
        // depend on Accept-Encoding.
        EXPECT_EQ(res->get_header_value("Vary"), "Accept-Encoding");
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
        // The length is that of the form sent, not of the file it decodes to.
        EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(c.body->size()));
        // Compared inside EXPECT_TRUE so that a failure prints a size and not a flood of binary
        // data.
        EXPECT_TRUE(res->body == *c.body) << "sent " << res->body.size() << " bytes";
    }
    // A client that decodes gets the file's own bytes back from either form.
    for (const char* accept : {"br", "gzip"}) {
        // A default httplib client decodes on its own, which shows that the stored forms are valid
        // and not merely sent unchanged.
        httplib::Client decoding("127.0.0.1", transport->port());
        auto res = decoding.Get("/assets/index-Ab12Cd34.js", {{"Accept-Encoding", accept}});
        ASSERT_TRUE(res);
        EXPECT_TRUE(res->body == script) << accept;
    }
}

// Nothing is compressed while a request waits: a file without a stored form and an operation's answer
// go out as they are, whatever the client accepts.
TEST_F(TransportCodings, NeverCompressesAtRequestTime) {
    const httplib::Headers accept{{"Accept-Encoding", "gzip, deflate, br"}};
    auto file = rawClient().Get("/notes.txt", accept);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    EXPECT_FALSE(file->has_header("Content-Encoding"));
    EXPECT_TRUE(file->body == plain);

    // A long run of one letter would shrink greatly, so any compression on the way out would be
    // tempting and plainly visible.
    const std::string text(20000, 'x');
    httplib::Headers headers = accept;
    headers.emplace("X-Marovinta-Token", transport->token());
    auto answer = rawClient().Post("/api/op/Echo", headers, Json::array({text}).dump(), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(answer->has_header("Content-Encoding"));
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(Json::parse(answer->body), (Json{{"result", text}}));

    // The same headers without the token: error answers are left uncompressed as well.
    auto refused = rawClient().Post("/api/op/Echo", accept, "[\"x\"]", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
    EXPECT_FALSE(refused->has_header("Content-Encoding"));
    EXPECT_EQ(Json::parse(refused->body), (Json{{"error", "missing or wrong token"}}));
}

// Hashed bundle files never change under their name; the pages that name them are fetched afresh.
TEST_F(TransportCodings, CachesHashedFilesForAYearAndPagesNever) {
    struct Case {
        const char* path;
        const char* cache;
    };
    // 31536000 seconds is 365 days of 86400. The index and notes.txt have no hash in their names,
    // so a stored copy could go stale unnoticed.
    const Case cases[] = {
        {"/assets/index-Ab12Cd34.js", "public, max-age=31536000, immutable"},
        {"/", "no-store"},
        {"/index.html", "no-store"},
        {"/hwp-editor/index.html", "no-store"},
        {"/notes.txt", "no-store"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto res = rawClient().Get(c.path, {{"Accept-Encoding", "br"}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Cache-Control"), c.cache);
        EXPECT_EQ(res->get_header_value_count("Cache-Control"), 1u);
    }
    // Forbidding storage does not forbid compression: the page still goes out in its stored br
    // form.
    auto page = rawClient().Get("/", {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Encoding"), "br");
    EXPECT_TRUE(page->body == indexBr);
    auto editor = rawClient().Get("/hwp-editor/index.html", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->get_header_value("Content-Encoding"), "gzip");
    // Choosing a compressed form must not lose the editor's own policy.
    EXPECT_NE(editor->get_header_value("Content-Security-Policy").find("'wasm-unsafe-eval'"), std::string::npos);
}

TEST_F(TransportTest, StreamsEventsInOrderToEveryPage) {
    // Appends each piece before searching, since an event may arrive split over several reads.
    // Returning false once step:3 shows up makes httplib drop the connection, which ends the
    // otherwise endless Get and lets the thread finish.
    auto readEvents = [this](std::string& received) {
        httplib::Client c = client();
        // The token travels in the address here because a browser's EventSource cannot set request
        // headers.
        c.Get("/api/events?token=" + transport->token(), [&](const char* data, size_t n) {
            received.append(data, n);
            return received.find("event: step:3") == std::string::npos;
        });
    };
    std::string first, second;
    std::thread a([&] { readEvents(first); });
    std::thread b([&] { readEvents(second); });
    // Waits up to 200 times 10 ms, two seconds in all, until both streams are registered, so that
    // neither can miss the first event.
    for (int i = 0; i < 200 && events.subscriberCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(events.subscriberCount(), 2u);
    // Each call is answered before the next is sent, which fixes the order of publishing that both
    // readers must see.
    for (int i = 1; i <= 3; ++i) {
        auto res = client().Post("/api/op/Emit", auth(), Json::array({"step:" + std::to_string(i)}).dump(), "application/json");
        ASSERT_TRUE(res);
    }
    a.join();
    b.join();
    for (const auto* text : {&first, &second}) {
        // One whole event as it stands on the wire: a name line, a data line and the blank line
        // that ends it.
        const auto p1 = text->find("event: step:1\ndata: {\"n\":1}\n\n");
        const auto p3 = text->find("event: step:3\n");
        ASSERT_NE(p1, std::string::npos) << *text;
        EXPECT_LT(p1, text->find("event: step:2\n"));
        // If step:2 were missing, find would return npos, the largest value, and this comparison
        // would fail.
        EXPECT_LT(text->find("event: step:2\n"), p3);
    }

    // The stream also needs the token.
    auto refused = client().Get("/api/events");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

// Hostile load: connections that never finish their head, event streams left open, oversized and
// nested bodies. Operation calls must still be answered at once.
class TransportUnderLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ops.add("Echo", [](std::string text) { return text; });
        ops.add("ClearLocalClass", [](int grade, int classNum) { return Json{grade, classNum}; });
        transport = std::make_unique<ShellTransport>(ops, events, kFiles, TransportOptions{});
        ASSERT_TRUE(transport->bind().has_value());
        server = std::thread([this] { transport->run(); });
    }
    void TearDown() override {
        transport->stop();
        server.join();
    }

    // Writes the request by hand for a raw socket. Content-Length must count bytes and size()
    // does: the body ["안녕"] is 10 bytes, as each Hangul syllable takes three.
    std::string request(std::string_view op, std::string_view body) const {
        return "POST /api/op/" + std::string(op) + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(transport->port()) +
               "\r\nX-Marovinta-Token: " + transport->token() + "\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + std::string(body);
    }

    // One call on a fresh connection: the answer's JSON body (null when none) and the time it took.
    std::pair<Json, std::chrono::milliseconds> timedCall(std::string_view op, std::string_view body) const {
        const auto start = std::chrono::steady_clock::now();
        test::RawSocket s(transport->port());
        s.send(request(op, body));
        // The closing brace marks the end of the answer, because the JSON objects expected here
        // contain no inner object.
        const std::string answer = s.receive(std::chrono::seconds(5), "}");
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const auto bodyAt = answer.find("\r\n\r\n");
        if (bodyAt == std::string::npos) return {nullptr, took};
        // Skips the four characters of the blank line after the head. Passing false makes a broken
        // body a discarded value instead of an exception, so the comparison in the test reports
        // it.
        return {Json::parse(answer.substr(bodyAt + 4), nullptr, false), took};
    }

    OpRegistry ops;
    EventHub events;
    std::unique_ptr<ShellTransport> transport;
    std::thread server;
};

TEST_F(TransportUnderLoad, AnswersCallsDuringSlowConnectionsAndOpenEventStreams) {
    const std::string port = std::to_string(transport->port());
    // The vector keeps the sockets alive until the test ends; closing them early would free the
    // server of the very load being tested.
    std::vector<test::RawSocket> slow;
    for (int i = 0; i < 200; ++i) {
        slow.emplace_back(transport->port());
        ASSERT_TRUE(slow.back().valid());
        // Breaks off inside a header name, so the server cannot yet tell whether more is coming.
        slow.back().send("POST /api/op/Echo HTTP/1.1\r\nHo");  // and nothing more
    }
    std::vector<test::RawSocket> streams;
    for (int i = 0; i < 100; ++i) {
        streams.emplace_back(transport->port());
        streams.back().send("GET /api/events?token=" + transport->token() + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n");
    }
    int open = 0, refused = 0;
    // Only the head is awaited, since an accepted stream has no end. Each comparison adds 0 or 1,
    // and 16 open plus 84 refused account for all 100 connections, so none was left without an
    // answer.
    for (auto& stream : streams) {
        const int status = test::statusOf(stream.receive(std::chrono::seconds(2), "\r\n\r\n"));
        open += status == 200;
        refused += status == 503;
    }
    EXPECT_EQ(open, 16);  // the streams' own workers; the rest are refused at once, not queued
    EXPECT_EQ(refused, 84);
    // The 200 unfinished requests and the 16 streams are still open while these calls are timed.
    for (int i = 0; i < 5; ++i) {
        const auto [answer, took] = timedCall("Echo", R"(["안녕"])");
        EXPECT_EQ(answer, (Json{{"result", "안녕"}}));
        EXPECT_LT(took, std::chrono::seconds(1));
    }
}

TEST_F(TransportUnderLoad, RefusesAnOversizedBodyFromItsLength) {
    // The first length is one byte above 64 MiB (67108864), the second far beyond any real body.
    for (const char* length : {"67108865", "1000000000000000"}) {
        SCOPED_TRACE(length);
        const auto start = std::chrono::steady_clock::now();
        test::RawSocket s(transport->port());
        // No body follows and no token is sent. An answer of 413 rather than 401 therefore shows
        // that the declared length alone decides, before the token is looked at.
        s.send("POST /api/op/Echo HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(transport->port()) +
               "\r\nContent-Length: " + length + "\r\n\r\n");
        const std::string answer = s.receive(std::chrono::seconds(3), "}");
        EXPECT_EQ(test::statusOf(answer), 413);
        EXPECT_NE(answer.find(R"({"error":"request body too large"})"), std::string::npos);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }
}

TEST_F(TransportUnderLoad, RefusesIntegersOutsideTheParameterRange) {
    struct Case {
        const char* args;
        Json result;
        const char* error;
    };
    // Follows the range rules through the whole HTTP path. -4294967296 would become 0 if cut to 32
    // bits and 18446744073709551615 would become -1, both of which look like ordinary arguments.
    const Case cases[] = {
        {"[3, 2]", {3, 2}, ""},
        {"[3.0, -2]", {3, -2}, ""},
        {"[2147483647, -2147483648]", {2147483647, -2147483648LL}, ""},
        {"[4294967299, 4294967298]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"[3, 4294967298]", nullptr, "argument 2 of ClearLocalClass is out of range"},
        {"[2147483648, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"[-4294967296, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"[1e12, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"[18446744073709551615, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"[3.5, 1]", nullptr, "argument 1 of ClearLocalClass must be an integer"},
        {"[\"3\", 1]", nullptr, "argument 1 of ClearLocalClass must be an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // An empty error text marks a row that should succeed; the answer holds either "result" or
        // "error", and comparing the whole object rules out both at once.
        const Json expected = *c.error ? Json{{"error", c.error}} : Json{{"result", c.result}};
        EXPECT_EQ(timedCall("ClearLocalClass", c.args).first, expected);
    }
}

TEST_F(TransportUnderLoad, RefusesDeeplyNestedBodiesWithoutKeepingTheirMemory) {
    // A mebibyte of opening brackets, which a parser without a depth limit would follow a million
    // levels down.
    const std::string nested(1024 * 1024, '[');
    const auto [first, took] = timedCall("Echo", nested);
    EXPECT_EQ(first, (Json{{"error", "the arguments are nested too deeply (more than 64 levels)"}}));
    // 64 levels, the list itself included, are still taken.
    const std::string deepest = std::string(63, '[') + "\"x\"" + std::string(63, ']');
    // 63 brackets inside the argument list make 64 levels, so parsing succeeds and the complaint
    // is now about the argument's type.
    EXPECT_EQ(timedCall("Echo", "[" + deepest + "]").first.value("error", ""), "argument 1 of Echo must be a string");

    // Measured after the first calls, so that memory the server takes once on its first work is
    // not counted as growth.
    const long idle = test::residentKiB();
    // Keeping all 64 bodies would hold 64 MiB of text alone, before any parsed values.
    for (int i = 0; i < 64; ++i) {
        const auto [answer, t] = timedCall("Echo", nested);
        ASSERT_TRUE(answer.contains("error"));
    }
    EXPECT_LT(test::residentKiB(), 2 * idle) << "idle " << idle << " KiB";
}

// 64 lowercase hexadecimal digits need no escaping, which suits both places the token is used: a
// header and the query of the event stream.
TEST(LaunchToken, IsFreshAndLongEnough) {
    const std::string a = newLaunchToken(), b = newLaunchToken();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace mv
