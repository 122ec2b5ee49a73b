// A document the teacher picked, kept as PDF and shown as page pictures: the conversion chosen by its
// extension (PDF as it is, Office files through LibreOffice, HWP and HWPX through the HWP worker).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mv {

class App;

struct PdfConvertResult {
    bool success = false;
    std::string pdf_base64;
    std::vector<std::string> pages;
    int page_count = 0;
    // The failure, or with success a notice (pictures only of the first pages of a very long PDF).
    std::string error;
};

void to_json(nlohmann::json& j, const PdfConvertResult& r);

PdfConvertResult ConvertToPdfAndImages(App& app, const std::string& fileName, const std::string& base64Data);

}  // namespace mv
