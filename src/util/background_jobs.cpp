#include "util/background_jobs.hpp"

#include <thread>

namespace mv {

void BackgroundJobs::start(std::function<void()> job) {
    {
        std::lock_guard lock(mu_);
        ++running_;
    }
    std::thread([this, job = std::move(job)] {
        job();
        // Notified under the lock: a waiter cannot return, and end this object, before we let go of it.
        std::lock_guard lock(mu_);
        --running_;
        done_.notify_all();
    }).detach();
}

bool BackgroundJobs::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return done_.wait_for(lock, limit, [this] { return running_ == 0; });
}

void BackgroundJobs::waitAll() {
    std::unique_lock lock(mu_);
    done_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace mv
