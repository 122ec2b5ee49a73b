#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>

#include <httplib.h>

#include "rpc/transport.hpp"

namespace mv {
namespace {

constexpr std::string_view kIndex = "<!doctype html><title>t</title>";
constexpr std::string_view kScript = "console.log(1)";
const std::array<EmbeddedFile, 2> kFiles{{{"index.html", kIndex}, {"assets/app-1.js", kScript}}};

class TransportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ops.add("Echo", [](std::string text) { return text; });
        ops.add("Emit", [this](std::string name) { events.publish(name, Json{{"n", 1}}); });
        transport = std::make_unique<ShellTransport>(ops, events, kFiles, TransportOptions{.maxBodyBytes = 1024});
        ASSERT_TRUE(transport->bind().has_value());
        server = std::thread([this] { transport->run(); });
    }
    void TearDown() override {
        transport->stop();
        server.join();
    }

    httplib::Client client() {
        httplib::Client c("127.0.0.1", transport->port());
        c.set_read_timeout(5, 0);
        return c;
    }
    httplib::Headers auth(httplib::Headers extra = {}) {
        extra.emplace("X-Marovinta-Token", transport->token());
        return extra;
    }

    OpRegistry ops;
    EventHub events;
    std::unique_ptr<ShellTransport> transport;
    std::thread server;
};

TEST_F(TransportTest, CallsAnOperationWithTheToken) {
    auto res = client().Post("/api/op/Echo", auth(), R"(["안녕"])", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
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

TEST_F(TransportTest, StreamsEventsInOrderToEveryPage) {
    auto readEvents = [this](std::string& received) {
        httplib::Client c = client();
        c.Get("/api/events?token=" + transport->token(), [&](const char* data, size_t n) {
            received.append(data, n);
            return received.find("event: step:3") == std::string::npos;
        });
    };
    std::string first, second;
    std::thread a([&] { readEvents(first); });
    std::thread b([&] { readEvents(second); });
    for (int i = 0; i < 200 && events.subscriberCount() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(events.subscriberCount(), 2u);
    for (int i = 1; i <= 3; ++i) {
        auto res = client().Post("/api/op/Emit", auth(), Json::array({"step:" + std::to_string(i)}).dump(), "application/json");
        ASSERT_TRUE(res);
    }
    a.join();
    b.join();
    for (const auto* text : {&first, &second}) {
        const auto p1 = text->find("event: step:1\ndata: {\"n\":1}\n\n");
        const auto p3 = text->find("event: step:3\n");
        ASSERT_NE(p1, std::string::npos) << *text;
        EXPECT_LT(p1, text->find("event: step:2\n"));
        EXPECT_LT(text->find("event: step:2\n"), p3);
    }

    // The stream also needs the token.
    auto refused = client().Get("/api/events");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 401);
}

TEST(LaunchToken, IsFreshAndLongEnough) {
    const std::string a = newLaunchToken(), b = newLaunchToken();
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace mv
