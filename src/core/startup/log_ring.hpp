// The in-memory ring of the last 200 log writes, which feedback reports and the error reporter read.
#pragma once

#include <cstdio>
#include <deque>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace mv {

// The sink every logger line passes through: it keeps the line and forwards it to `out` under the same
// lock, so standard output and the ring always hold lines in the same order.
class RingBufferWriter final : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr std::size_t capacity = 200;

    explicit RingBufferWriter(std::FILE* out) : out_(out) {}

    // Keeps one raw write (already formatted, ending in a line feed) and passes it on.
    void write(const std::string& bytes);

    // The kept writes, oldest first, concatenated.
    std::string recent();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void keep(std::string bytes);

    std::FILE* out_;
    std::deque<std::string> ring_;
};

// The process-wide ring, installed as the default logger's only sink by `installLogRing`.
RingBufferWriter& logRing();
void installLogRing();

// GetRecentLogs: the ring's content, oldest first.
std::string getRecentLogs();

}  // namespace mv
