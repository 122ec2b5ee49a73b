/*
 * Copies each published event into a queue per subscriber, from which that page's stream takes
 * frames at its own pace. The hub's mutex guards the subscriber list, and each subscriber's own
 * mutex guards its queue and closed flag. Where both are held, the hub's is taken first; new code
 * must keep that order to avoid a deadlock.
 */
#include "rpc/event_hub.hpp"

#include <algorithm>

namespace mv {

std::optional<std::string> EventHub::Subscriber::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    ready_.wait_for(lock, timeout, [&] { return closed_ || !frames_.empty(); });
    // Tests the queue rather than closed_, so frames queued before closing are still handed out.
    // The caller needs closed() to tell the end from a timeout.
    if (frames_.empty()) return std::nullopt;
    std::string out = std::move(frames_.front());
    frames_.pop_front();
    return out;
}

bool EventHub::Subscriber::closed() const {
    std::lock_guard lock(mu_);
    return closed_;
}

std::shared_ptr<EventHub::Subscriber> EventHub::subscribe() {
    auto subscriber = std::make_shared<Subscriber>();
    std::lock_guard lock(mu_);
    // A page arriving after closeAll is born closed, so its stream ends at once instead of waiting
    // for a wake-up that will not come.
    if (closed_) subscriber->closed_ = true;
    else subscribers_.push_back(subscriber);
    return subscriber;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscriber>& subscriber) {
    {
        std::lock_guard lock(mu_);
        std::erase(subscribers_, subscriber);
    }
    std::lock_guard lock(subscriber->mu_);
    subscriber->closed_ = true;
    subscriber->ready_.notify_all();
}

std::string EventHub::frame(std::string_view event, const nlohmann::json& payload) {
    std::string out = "event: ";
    out += event;
    out += "\ndata: ";
    // dump() escapes control characters, so the payload is always one line.
    out += payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += "\n\n";
    return out;
}

void EventHub::publish(std::string_view event, const nlohmann::json& payload) {
    // A line break in the name would end the "event:" line early and let the rest be read as
    // further fields.
    if (event.empty() || event.find_first_of("\r\n") != std::string_view::npos) return;
    const std::string text = frame(event, payload);
    // Held for the whole loop, so two concurrent events reach all queues in the same order.
    std::lock_guard lock(mu_);
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        auto& sub = **it;
        std::lock_guard subLock(sub.mu_);
        if (sub.frames_.size() >= maxPendingFrames) {
            sub.closed_ = true;
            sub.ready_.notify_all();
            it = subscribers_.erase(it);
            continue;
        }
        sub.frames_.push_back(text);
        sub.ready_.notify_one();
        ++it;
    }
}

void EventHub::closeAll() {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& sub : subscribers_) {
        std::lock_guard subLock(sub->mu_);
        sub->closed_ = true;
        sub->ready_.notify_all();
    }
    subscribers_.clear();
}

std::size_t EventHub::subscriberCount() const {
    std::lock_guard lock(mu_);
    return subscribers_.size();
}

}  // namespace mv
