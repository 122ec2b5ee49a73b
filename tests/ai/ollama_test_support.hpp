// Helpers of the model-server tests: environment variables set for one test and a
// folder of stand-in programs ("ollama", "winget") to put on PATH.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "fakes/loopback_server.hpp"

namespace mv::test {

// Sets environment variables for the life of the object and puts the old values back afterwards.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }

private:
    void remember(const std::string& name) {
        if (saved_.contains(name)) return;
        const char* old = std::getenv(name.c_str());
        saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }

    std::map<std::string, std::optional<std::string>> saved_;
};


// The stand-in program built beside the tests.
inline std::filesystem::path testTool(const std::string& name) {
    return std::filesystem::path(MV_TEST_TOOLS_DIR) / name;
}

// Links the named stand-ins into `folder` (created), the only folder a test then puts on PATH.
inline std::filesystem::path toolFolder(const std::filesystem::path& folder, std::initializer_list<const char*> tools) {
    std::filesystem::create_directories(folder);
    for (const char* tool : tools) std::filesystem::create_symlink(testTool(tool), folder / tool);
    return folder;
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace mv::test
