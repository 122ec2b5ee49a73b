// Fan-out of App events to every connected page as Server-Sent Event frames.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

class EventHub {
public:
    // One connected page. Frames wait here until the page's stream takes them.
    class Subscriber {
    public:
        // The next frame, or nothing after `timeout` (the stream then sends a keep-alive) or once closed.
        std::optional<std::string> next(std::chrono::milliseconds timeout);
        bool closed() const;

    private:
        friend class EventHub;
        mutable std::mutex mu_;
        std::condition_variable ready_;
        std::deque<std::string> frames_;
        bool closed_ = false;
    };

    // A page that stops reading is dropped once this many frames wait for it, so a dead connection
    // cannot grow without bound.
    static constexpr std::size_t maxPendingFrames = 100000;

    std::shared_ptr<Subscriber> subscribe();
    void unsubscribe(const std::shared_ptr<Subscriber>& subscriber);

    // Delivers one event to every subscriber, in the order publish is called.
    void publish(std::string_view event, const nlohmann::json& payload);

    // Wakes and ends every stream (shutdown).
    void closeAll();

    std::size_t subscriberCount() const;

    // "event: <name>\ndata: <json>\n\n"; a name with a line break is refused by publish.
    static std::string frame(std::string_view event, const nlohmann::json& payload);

private:
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    bool closed_ = false;
};

}  // namespace mv
