// A cancel handle shared between the caller that may cancel and the work that checks it.
#pragma once

#include <atomic>
#include <memory>

namespace mv {

class CancelToken {
public:
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> cancelled_{false};
};

using CancelHandle = std::shared_ptr<CancelToken>;

}  // namespace mv
