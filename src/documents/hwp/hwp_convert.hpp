// What the word processor makes of an HWP or HWPX document for the screens: a PDF or one picture, its
// text, its pages as pictures, and for a document on disk all of that at once. Documents travel as
// Base64; each conversion works in a temporary folder of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

class App;

struct HwpConvertResult {
    bool success = false;
    std::string file_name;
    std::string data;
    std::int64_t size = 0;
    std::string error;
};

struct HwpTextResult {
    bool success = false;
    std::string text;
    std::string error;
};

struct HwpPagesResult {
    bool success = false;
    std::vector<std::string> pages;
    int page_count = 0;
    std::string error;
};

struct LocalHwpInfo {
    bool success = false;
    std::vector<std::string> pages;
    std::optional<std::vector<std::string>> extracted;  // null when there are none
    std::string text;
    std::string error;
};

void to_json(nlohmann::json& j, const HwpConvertResult& r);
void to_json(nlohmann::json& j, const HwpTextResult& r);
void to_json(nlohmann::json& j, const HwpPagesResult& r);
void to_json(nlohmann::json& j, const LocalHwpInfo& r);

// `outputType` "pdf" or "image".
HwpConvertResult ConvertHwp(App& app, const std::string& fileName, const std::string& base64Data,
                            const std::string& outputType);
HwpTextResult ConvertHwpToText(App& app, const std::string& fileName, const std::string& base64Data);
HwpPagesResult ConvertHwpToPages(App& app, const std::string& fileName, const std::string& base64Data);
// Reads only a file the teacher chose in a file dialog of this run, or one inside the program's own
// folders (its data folder and temporary folders it made).
LocalHwpInfo LoadLocalHwpInfo(App& app, const std::string& path);

// Every {{…}} placeholder of `text` once, in order of first appearance, braces and inner spaces kept.
std::vector<std::string> extractPlaceholders(const std::string& text);

}  // namespace mv
