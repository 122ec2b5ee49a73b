// Work started in the background that nobody waits for at once (to-dos drawn from a newly indexed
// document, for one), counted so that the program's end can wait for it or give up after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace mv {

class BackgroundJobs {
public:
    BackgroundJobs() = default;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;
    // Whatever still runs is waited for: its work refers to the owner of these jobs.
    ~BackgroundJobs() { waitAll(); }

    // Runs `job` on a thread of its own.
    void start(std::function<void()> job);
    // True when every job ended within `limit`.
    bool waitFor(std::chrono::milliseconds limit);
    void waitAll();

private:
    std::mutex mu_;
    std::condition_variable done_;
    int running_ = 0;
};

}  // namespace mv
