// Probes of the document converters: the word processor (here the HWP engine, after the Windows
// installation folders) and the spreadsheet converter.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace mv {

class App;

struct InstallProbe {
    bool installed = false;
    std::string version;
    std::string path;
};

void to_json(nlohmann::json& j, const InstallProbe& p);

// LibreOffice's program folder (links resolved) when soffice is on PATH.
std::optional<std::filesystem::path> officeProgramFolder();

InstallProbe CheckHancom();
InstallProbe CheckExcel();

// The start-up probe: logs what CheckHancom found.
void probeHancomAtStartup(App& app);

}  // namespace mv
