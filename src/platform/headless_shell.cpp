#include "platform/headless_shell.hpp"

#include <fstream>

#include "platform/process.hpp"

namespace mv::platform {

std::optional<std::string> HeadlessShell::nextDialogAnswer() {
    if (dialogAnswersFile_.empty()) return std::nullopt;
    std::lock_guard lock(dialogMu_);
    std::ifstream in(dialogAnswersFile_);
    std::string line;
    // A dialog with no answer queued yet is cancelled without using up a line.
    for (std::size_t i = 0; i <= dialogsAnswered_; ++i) {
        if (!std::getline(in, line)) return std::nullopt;
    }
    ++dialogsAnswered_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

Status HeadlessShell::openWithDefault(std::string_view urlOrPath) {
    return openWithDefaultHandler(std::string(urlOrPath));
}

}  // namespace mv::platform
