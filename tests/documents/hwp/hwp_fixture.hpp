// HWP and HWPX documents for the tests, made by the HWP library itself (tests/support/make_hwp_fixture.mjs).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <poppler/cpp/poppler-document.h>

#include "documents/hwp/hwp_engine.hpp"
#include "platform/process.hpp"

namespace mv::test {

// Writes a document of `pages` pages ("가정통신문 i쪽 …", a {{이름}} placeholder and a field 학교명 on
// page 1) as HWP at `hwp` and, when given, as HWPX at `hwpx`. False when the engine is not installed.
inline bool makeHwpFixture(int pages, const std::filesystem::path& hwp, const std::filesystem::path& hwpx = {}) {
    const auto engine = hwp::findEngine();
    if (!engine) return false;
    std::vector<std::string> argv = {engine->node.string(), hwp::kEngineNodeFlag, MV_SOURCE_DIR "/tests/support/make_hwp_fixture.mjs",
                                     engine->folder.string(), std::to_string(pages), hwp.string()};
    if (!hwpx.empty()) argv.push_back(hwpx.string());
    const auto run = platform::runProcess(argv, {.timeout = std::chrono::seconds(120)});
    return run && run->ok() && std::filesystem::exists(hwp);
}

inline std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Pages of a PDF as poppler reads them; -1 when it is no PDF.
inline int pdfPageCount(const std::string& bytes) {
    std::unique_ptr<poppler::document> doc(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    return doc ? doc->pages() : -1;
}

// The engine processes that are children of `parent`.
inline std::vector<pid_t> enginesOf(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : hwp::listEngineProcesses())
        if (e.process.parentPid == parent) out.push_back(e.process.pid);
    return out;
}

}  // namespace mv::test
