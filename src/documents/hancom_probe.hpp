// Probes of the document converters: the word processor (here the HWP engine, after the Windows
// installation folders) and the spreadsheet converter.
#pragma once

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

InstallProbe CheckHancom();
InstallProbe CheckExcel();

// The start-up probe: logs what CheckHancom found.
void probeHancomAtStartup(App& app);

}  // namespace mv
