// A path job of the HWP worker: one HWP or HWPX document turned into a PDF, a text file, one picture or
// a set of page pictures, through the word processor. Runs on the worker's thread only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace mv {

class App;

// The job's answer when the word processor cannot open the document.
inline constexpr const char* kHwpOpenFailed = "HWP 파일 열기 실패";

// The job's error text, "" on success. For "pages" the output holds "ok" and the page pictures lie
// beside it.
std::string executeHwpTask(App& app, const std::string& inputPath, const std::string& outputPath,
                           const std::string& outputType);

// Joins page pictures (PNG, JPEG or BMP) top to bottom into one PNG as wide as the widest.
Status stitchImages(const std::vector<std::filesystem::path>& images, const std::filesystem::path& output);

// A duration as the log shows it ("850ms", "1.25s").
std::string durationText(std::chrono::steady_clock::duration d);

}  // namespace mv
