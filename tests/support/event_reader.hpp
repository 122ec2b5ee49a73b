// The program's event stream read the way the page reads it, for tests of the real program.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

#include "support/child_process.hpp"

namespace mv::test {

// The program's event stream as the page reads it: event names in arrival order.
class EventReader {
public:
    explicit EventReader(const HeadlessProgram& p)
        : thread_([this, port = p.port, token = p.token] {
              httplib::Client c("127.0.0.1", port);
              c.set_read_timeout(60, 0);
              c.Get("/api/events?token=" + token, [this](const char* data, std::size_t size) {
                  std::lock_guard lock(mu_);
                  raw_.append(data, size);
                  cv_.notify_all();
                  return !stop_.load();
              });
              std::lock_guard lock(mu_);
              ended_ = true;
              cv_.notify_all();
          }) {}
    ~EventReader() {
        stop_ = true;
        thread_.join();
    }

    bool waitFor(const std::string& text, std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return raw_.find(text) != std::string::npos; });
    }
    // Everything read so far.
    std::string text() {
        std::lock_guard lock(mu_);
        return raw_;
    }
    // True once the program closed the stream.
    bool waitForEnd(std::chrono::milliseconds limit) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, limit, [&] { return ended_; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::string raw_;
    bool ended_ = false;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};

}  // namespace mv::test
