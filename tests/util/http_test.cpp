/*
 * Runs the HTTP client against a loopback server inside the test process, so status codes, delays
 * and body sizes are all set here. Each fixture test gets its own server, sends a request through
 * http::send, http::stream or http::download, and checks the result on two levels: whether an
 * answer came at all, and what its status and body say. A 404 therefore counts as a result, while
 * a timeout, a cancel or an oversized body is an error with a failure kind. The escaping test at
 * the end needs no server.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "fakes/loopback_server.hpp"
#include "support/temp_home.hpp"
#include "util/http.hpp"

namespace mv {
namespace {

using namespace std::chrono_literals;

// Googletest builds a new fixture for each test, so no test sees routes or state left by another.
// The routes are registered before server.start(), and baseUrl() is read only afterwards, in the
// test bodies.
class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Sends back what the server received, so a test can check the request as it went over the
        // wire and not as the client built it.
        server.http().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            nlohmann::json out{{"body", req.body},
                               {"auth", req.get_header_value("Authorization")},
                               {"type", req.get_header_value("Content-Type")}};
            res.set_content(out.dump(), "application/json");
        });
        server.http().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Must stay well above the 300ms timeout used against this route, or the answer would
            // arrive in time and the timeout case would fail.
            std::this_thread::sleep_for(1500ms);
            res.set_content("late", "text/plain");
        });
        server.http().Get("/chunks", [](const httplib::Request&, httplib::Response& res) {
            // The counter lives in the mutable lambda, so each request counts from 0. It writes
            // the lines {"i":0} to {"i":49} and then ends the body; at 20ms a line a full read
            // takes at least a second, which leaves time to stop it midway.
            res.set_chunked_content_provider("application/x-ndjson", [n = 0](size_t, httplib::DataSink& sink) mutable {
                if (n == 50) {
                    sink.done();
                    return true;
                }
                const std::string line = "{\"i\":" + std::to_string(n++) + "}\n";
                std::this_thread::sleep_for(20ms);
                return sink.write(line.data(), line.size());
            });
        });
        server.http().Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
            const auto file = req.get_file_value("file");
            // Joins the parts with "|" so that one string comparison covers the file name, type,
            // content and the second field.
            res.set_content(file.filename + "|" + file.content_type + "|" + file.content + "|" +
                                req.get_file_value("kind").content,
                            "text/plain");
        });
        server.answer("GET", "/file", 200, std::string(100000, 'x'), "application/octet-stream");
        server.answer("GET", "/missing", 404, R"({"error":"없음"})");
        server.start();
    }

    test::LoopbackServer server;
};

TEST_F(HttpTest, SendsJsonWithBearerAndReadsTheAnswer) {
    auto request = http::jsonRequest("POST", server.baseUrl() + "/echo", {{"name", "김지후"}});
    request.bearer = "tok123";
    auto res = http::send(request);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_TRUE(res->ok());
    const auto body = res->json();
    EXPECT_EQ(body["auth"], "Bearer tok123");
    EXPECT_EQ(body["type"], "application/json");
    // The echoed body is a JSON text inside a JSON string, so it is parsed a second time before
    // the name can be read.
    EXPECT_EQ(nlohmann::json::parse(body["body"].get<std::string>())["name"], "김지후");
    // Header names are matched without regard to case; both spellings must find the same value.
    EXPECT_EQ(res->header("content-type"), "application/json");
    EXPECT_EQ(res->header("Content-Type"), "application/json");
}

TEST_F(HttpTest, AnErrorStatusIsAnAnswerNotAFailure) {
    auto res = http::send({.url = server.baseUrl() + "/missing"});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(res->json()["error"], "없음");
}

TEST_F(HttpTest, TransportFailuresNameTheirKindAndNeverTheAddress) {
    // Port 1 of the loopback interface: nothing listens there.
    const int closedPort = 1;
    struct Case {
        http::Request request;
        http::FailureKind kind;
    };
    auto cancelled = std::make_shared<CancelToken>();
    // Cancelled before any request is sent, so the case using it must report Cancelled although
    // its route would answer after 1.5 seconds.
    cancelled->cancel();
    // One case per failure kind. Every URL carries key=SECRET so the loop can check that the query
    // does not leak into the message; the size case asks for 100000 bytes with a limit of 1000.
    const Case cases[] = {
        {{.url = server.baseUrl() + "/slow?key=SECRET", .timeout = 300ms}, http::FailureKind::Timeout},
        {{.url = "http://127.0.0.1:" + std::to_string(closedPort) + "/x?key=SECRET", .timeout = 5s}, http::FailureKind::ConnectionRefused},
        {{.url = server.baseUrl() + "/slow?key=SECRET", .cancel = cancelled}, http::FailureKind::Cancelled},
        {{.url = server.baseUrl() + "/file?key=SECRET", .maxBodyBytes = 1000}, http::FailureKind::TooLarge},
        {{.url = "file:///etc/passwd?key=SECRET", .timeout = 5s}, http::FailureKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.url);
        auto res = http::send(c.request);
        ASSERT_FALSE(res);
        EXPECT_EQ(http::failureKind(res.error()), c.kind) << res.error().message;
        EXPECT_EQ(res.error().message.find("SECRET"), std::string::npos);
        EXPECT_EQ(res.error().message.find("127.0.0.1"), std::string::npos);
    }
}

TEST_F(HttpTest, StreamsPiecesAndStopsWhenTheReaderOrTheCancelSaysSo) {
    std::string all;
    auto res = http::stream({.url = server.baseUrl() + "/chunks"}, [&](std::string_view piece) {
        all += piece;
        return true;
    });
    ASSERT_TRUE(res);
    EXPECT_TRUE(res->body.empty());
    // Only the joined text is checked, because piece borders need not fall on line ends. Finding
    // the last line, number 49, shows that the stream ran to its end.
    EXPECT_NE(all.find("{\"i\":49}\n"), std::string::npos);

    int pieces = 0;
    // Returns true for pieces 1 and 2 and false for the third, so the count must stop at exactly
    // 3. A reader that stops is reported as Cancelled, like a token.
    auto stopped = http::stream({.url = server.baseUrl() + "/chunks"}, [&](std::string_view) { return ++pieces < 3; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(http::failureKind(stopped.error()), http::FailureKind::Cancelled);
    EXPECT_EQ(pieces, 3);

    auto cancel = std::make_shared<CancelToken>();
    std::atomic<int> seen{0};
    // Cancels from another thread once two pieces have arrived, so the stream is stopped while
    // running and not before it starts.
    std::thread canceller([&] {
        while (seen.load() < 2) std::this_thread::sleep_for(5ms);
        cancel->cancel();
    });
    auto cancelled = http::stream({.url = server.baseUrl() + "/chunks", .cancel = cancel}, [&](std::string_view) {
        ++seen;
        return true;
    });
    // Joined before the assertions: ASSERT_FALSE may leave the function, and destroying a thread
    // that is still joinable ends the process.
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(http::failureKind(cancelled.error()), http::FailureKind::Cancelled);
    EXPECT_LT(seen.load(), 50);
}

TEST_F(HttpTest, UploadsMultipartFields) {
    http::Request request{.method = "POST", .url = server.baseUrl() + "/upload"};
    // The values are field name, content, file name and content type; the second field is a plain
    // one, with the last two empty.
    request.multipart = {{"file", "내용", "가정통신문.hwp", "application/x-hwp"}, {"kind", "letter", "", ""}};
    auto res = http::send(request);
    ASSERT_TRUE(res) << res.error().message;
    EXPECT_EQ(res->body, "가정통신문.hwp|application/x-hwp|내용|letter");
}

TEST_F(HttpTest, DownloadsWholeFilesOnly) {
    test::TempHome home;
    const auto target = home.tmp() / "file.bin";
    std::uint64_t lastReceived = 0;
    auto ok = http::download({.url = server.baseUrl() + "/file"}, target,
                             [&](std::uint64_t received, std::uint64_t) { lastReceived = received; });
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::filesystem::file_size(target), 100000u);
    // The last progress call must report the full size, so a caller can rely on it to show
    // completion.
    EXPECT_EQ(lastReceived, 100000u);

    const auto missing = home.tmp() / "missing.bin";
    auto notFound = http::download({.url = server.baseUrl() + "/missing"}, missing);
    // An error status is still an answer here: its body goes into the result for the caller to
    // read, and no file is created at the target.
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->status, 404);
    EXPECT_EQ(notFound->json()["error"], "없음");
    EXPECT_FALSE(std::filesystem::exists(missing));

    auto tooBig = http::download({.url = server.baseUrl() + "/file", .maxBodyBytes = 10}, home.tmp() / "big.bin");
    EXPECT_FALSE(tooBig);
    // Runs after all three downloads, so neither the finished one nor the refused ones may leave a
    // partial file behind.
    for (const auto& entry : std::filesystem::directory_iterator(home.tmp()))
        EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
}

TEST(HttpEscape, EncodesPathSegmentsAndQueryValues) {
    const std::pair<const char*, const char*> cases[] = {
        {"abc-_.~123", "abc-_.~123"},
        {"a/b", "a%2Fb"},
        {"../x", "..%2Fx"},
        {"a b?c=d&e#f", "a%20b%3Fc%3Dd%26e%23f"},
        {"김", "%EA%B9%80"},
    };
    // Both functions must give the same text: letters, digits and - _ . ~ stay, and each other
    // byte becomes %XX, so the three UTF-8 bytes of 김 give three groups.
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(http::escapePathSegment(in), out);
        EXPECT_EQ(http::escapeQueryValue(in), out);
    }
}

}  // namespace
}  // namespace mv
