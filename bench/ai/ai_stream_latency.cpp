// Whole-process benchmark of the streamed AI gateway's overhead: the time from the model server's write
// of a streamed piece to the matching "ai:chunk" event read by a client of the program's event stream.
// The model server here is a stand-in on 127.0.0.1 that writes one piece, waits until the client has
// seen it, then writes the next, so every piece is timed alone and nothing queues.
//
//   ai_stream_latency [pieces=1000]
//
// Runs `marovinta --headless` (the build's own) in a temporary home; prints one line per measure.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace std::chrono_literals;

std::string pieceText(int i) {
    char text[16];
    std::snprintf(text, sizeof(text), "p%05d ", i);
    return text;
}

// Write and arrival times of the pieces of the current stream, and whether it has ended.
class Timeline {
public:
    void reset(int pieces) {
        std::lock_guard lock(mu_);
        written_.assign(static_cast<std::size_t>(pieces), {});
        seen_.assign(static_cast<std::size_t>(pieces), {});
        done_ = false;
    }
    void written(int i) {
        std::lock_guard lock(mu_);
        written_[static_cast<std::size_t>(i)] = Clock::now();
    }
    void seen(const std::string& text, Clock::time_point at) {
        std::lock_guard lock(mu_);
        if (text.size() == 7 && text[0] == 'p') {
            const int i = std::atoi(text.c_str() + 1);
            if (i >= 0 && static_cast<std::size_t>(i) < seen_.size()) seen_[static_cast<std::size_t>(i)] = at;
        }
        cv_.notify_all();
    }
    void done() {
        std::lock_guard lock(mu_);
        done_ = true;
        cv_.notify_all();
    }
    bool waitSeen(int i, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        const auto at = static_cast<std::size_t>(i);
        return cv_.wait_for(lock, limit, [&] { return seen_[at] != Clock::time_point{}; });
    }
    bool waitDone(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return done_; });
    }
    std::vector<double> latenciesMs() const {
        std::lock_guard lock(mu_);
        std::vector<double> out;
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            if (seen_[i] == Clock::time_point{}) continue;
            out.push_back(std::chrono::duration<double, std::milli>(seen_[i] - written_[i]).count());
        }
        return out;
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Clock::time_point> written_;
    std::vector<Clock::time_point> seen_;
    bool done_ = false;
};

// The model server: a streamed chat writes the pieces in lock-step with the event client; the
// proof-reading calls that follow a local answer get a short blocking reply.
void serveModel(httplib::Server& server, Timeline& timeline, int& pieces) {
    server.Get("/api/tags", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"models":[]})", "application/json");
    });
    server.Post("/api/chat", [&](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || !body.value("stream", false)) {
            res.set_content(R"({"message":{"role":"assistant","content":"교정본"},"done":true})",
                            "application/json");
            return;
        }
        const int count = pieces;
        const auto write = [&timeline, count](std::size_t, httplib::DataSink& sink) {
            for (int i = 0; i < count; ++i) {
                const json piece{{"message", {{"role", "assistant"}, {"content", pieceText(i)}}}, {"done", false}};
                const std::string line = piece.dump() + "\n";
                timeline.written(i);
                if (!sink.write(line.data(), line.size())) return false;
                if (!timeline.waitSeen(i, 5s)) std::fprintf(stderr, "piece %d did not arrive\n", i);
            }
            const std::string last = R"({"message":{"role":"assistant","content":""},"done":true})" "\n";
            sink.write(last.data(), last.size());
            sink.done();
            return true;
        };
        res.set_chunked_content_provider("application/x-ndjson", write);
    });
}

// Reads the program's event stream as the page does and hands each "ai:chunk" and "ai:done" on.
void readEvents(int port, std::string token, Timeline& timeline) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    std::string buffer;
    client.Get("/api/events?token=" + token, [&](const char* data, std::size_t size) {
        const auto arrived = Clock::now();
        buffer.append(data, size);
        for (std::size_t end; (end = buffer.find("\n\n")) != std::string::npos; buffer.erase(0, end + 2)) {
            const std::string frame = buffer.substr(0, end);
            std::string event;
            std::string payload;
            std::size_t at = 0;
            while (at < frame.size()) {
                std::size_t eol = frame.find('\n', at);
                if (eol == std::string::npos) eol = frame.size();
                const std::string line = frame.substr(at, eol - at);
                if (line.starts_with("event: ")) event = line.substr(7);
                else if (line.starts_with("data: ")) payload = line.substr(6);
                at = eol + 1;
            }
            if (event == "ai:chunk") {
                const json text = json::parse(payload, nullptr, false);
                if (text.is_string()) timeline.seen(text.get<std::string>(), arrived);
            } else if (event == "ai:done" || event == "ai:error") {
                timeline.done();
            }
        }
        return true;
    });
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

bool stream(const mv::test::HeadlessProgram& program, Timeline& timeline, int& pieces, int count) {
    pieces = count;
    timeline.reset(count);
    httplib::Client client("127.0.0.1", program.port);
    const json args = json::array({"bench-model", "", "써줘", "standard", "general"});
    const auto res = client.Post("/api/op/GenerateAIStreamTiered", {{"X-Marovinta-Token", program.token}},
                                 args.dump(), "application/json");
    if (!res || res->status != 200) return false;
    return timeline.waitDone(120s);
}

}  // namespace

int main(int argc, char** argv) {
    const int measured = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;

    Timeline timeline;
    int pieces = 0;
    httplib::Server model;
    serveModel(model, timeline, pieces);
    const int modelPort = model.bind_to_any_port("127.0.0.1");
    std::thread modelThread([&model] { model.listen_after_bind(); });

    int code = 0;
    {
        mv::test::TempHome home;
        auto env = home.environment();
        env["OLLAMA_HOST"] = "127.0.0.1:" + std::to_string(modelPort);
        auto program = mv::test::startHeadless(env, home.tmp());
        if (!program) {
            std::fprintf(stderr, "the program did not start\n");
            code = 1;
        } else {
            std::thread events([&] { readEvents(program->port, program->token, timeline); });
            std::this_thread::sleep_for(200ms);  // the event stream is open before the first stream starts
            if (!stream(*program, timeline, pieces, 50) || !stream(*program, timeline, pieces, measured)) {
                std::fprintf(stderr, "a stream did not finish\n");
                code = 1;
            } else {
                const auto latencies = timeline.latenciesMs();
                std::printf("ai:chunk after the model server's piece (%zu of %d pieces): "
                            "p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                            latencies.size(), measured, percentile(latencies, 0.5),
                            percentile(latencies, 0.99), percentile(latencies, 1.0));
            }
            program->process->kill(SIGTERM);
            program->process->wait(10s);
            events.join();
        }
    }
    model.stop();
    modelThread.join();
    return code;
}
