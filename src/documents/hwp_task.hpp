// One job of the HWP automation worker, which is the single gate to the word processor.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/channel.hpp"

namespace mv {

struct HwpTask {
    std::string inputPath;
    std::string outputPath;
    std::string outputType;  // "pdf", "txt", "image" or "pages"
    // Receives the job's error text, empty on success.
    std::shared_ptr<Channel<std::string>> reply;
    // When set, runs on the worker's thread instead of a conversion.
    std::function<void()> run;
};

}  // namespace mv
