/*
 * Formats log messages, keeps them in a bounded queue and writes them to a C stream. Logger lines
 * arrive through sink_it_ and raw text through write; both end in keep, which gives them one
 * shared order. The default logger reaches this ring only after installLogRing has run.
 */
#include "core/startup/log_ring.hpp"

#include <memory>

#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>

namespace mv {

// The caller must hold mutex_, as no lock is taken here.
void RingBufferWriter::keep(std::string bytes) {
    while (ring_.size() >= capacity) ring_.pop_front();
    if (out_ != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), out_);
        std::fflush(out_);
    }
    ring_.push_back(std::move(bytes));
}

void RingBufferWriter::write(const std::string& bytes) {
    std::lock_guard lock(mutex_);
    keep(bytes);
}

std::string RingBufferWriter::recent() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& entry : ring_) out += entry;
    return out;
}

// The spdlog base class already holds mutex_ here, so this calls keep directly; write would lock
// the same non-recursive mutex a second time.
void RingBufferWriter::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    keep(std::string(formatted.data(), formatted.size()));
}

void RingBufferWriter::flush_() {
    if (out_ != nullptr) std::fflush(out_);
}

RingBufferWriter& logRing() {
    static const auto ring = std::make_shared<RingBufferWriter>(stdout);
    return *ring;
}

void installLogRing() {
    // Shares ownership with the static above through an aliasing pointer that never deletes.
    std::shared_ptr<RingBufferWriter> sink(std::shared_ptr<RingBufferWriter>{}, &logRing());
    auto logger = std::make_shared<spdlog::logger>("marovinta", sink);
    logger->set_pattern("%Y/%m/%d %H:%M:%S %v");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(std::move(logger));
}

std::string getRecentLogs() { return logRing().recent(); }

}  // namespace mv
