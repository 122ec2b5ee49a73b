// A throw-away home for the benchmarks that need the store: a temporary folder as HOME, the
// configuration and APPDATA folders, a field key and the main store with its settings table opened
// on `app`. Any failure ends the benchmark at once: its numbers would mean nothing.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/startup/app.hpp"
#include "core/store/secure_db.hpp"
#include "core/store/settings.hpp"
#include "securecrypto/securecrypto.hpp"

namespace mv::bench {

// Makes the home (named after `what`) and opens the store on `app`; the home's root folder.
inline std::filesystem::path openBenchHome(App& app, std::string_view what) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / ("mvbench-" + std::string(what) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    const fs::path root = pattern;
    for (const char* sub : {"home/.config", "appdata"}) fs::create_directories(root / sub);
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    setenv("APPDATA", (root / "appdata").c_str(), 1);
    if (!securecrypto::InitKey() || !securecrypto::KeyLoaded()) std::abort();
    if (!initSecureDB(app) || !ensureSettingsTable(app)) std::abort();
    return root;
}

}  // namespace mv::bench
