/*
 * Answers dialogs from a text file and hands links and files to the system's opener. The dialogs
 * share one count of answered lines, so an open, a save and a multiple-file dialog each move the
 * same queue on.
 */
#include "platform/headless_shell.hpp"

#include <fstream>

#include "platform/process.hpp"

namespace mv::platform {

std::optional<std::string> HeadlessShell::nextDialogAnswer() {
    if (dialogAnswersFile_.empty()) return std::nullopt;
    std::lock_guard lock(dialogMu_);
    std::ifstream in(dialogAnswersFile_);
    // With two dialogs already answered, the loop reads three lines and keeps the third.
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

std::vector<std::string> HeadlessShell::openFilesDialog(const FileDialogOptions&) {
    std::vector<std::string> paths;
    const auto line = nextDialogAnswer();
    if (!line) return paths;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line->find('\t', start);
        // Empty parts are dropped, so "a", two tabs and "b" give two paths.
        std::string path = line->substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        if (!path.empty()) paths.push_back(std::move(path));
        if (tab == std::string::npos) return paths;
        start = tab + 1;
    }
}

Status HeadlessShell::openWithDefault(std::string_view urlOrPath) {
    return openWithDefaultHandler(std::string(urlOrPath));
}

}  // namespace mv::platform
