// A throw-away home for one test: HOME, XDG_CONFIG_HOME, APPDATA and TMPDIR point into a fresh
// temporary folder for the object's life, so no test touches the real home.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace mv::test {

class TempHome {
public:
    // `withAppData` false leaves APPDATA unset (the key folder then lives under ~/.marovinta).
    explicit TempHome(bool withAppData = true);
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path config() const { return root_ / "home" / ".config"; }
    std::filesystem::path appData() const { return root_ / "appdata"; }
    std::filesystem::path tmp() const { return root_ / "tmp"; }

    // The environment a child process of this test should get (the same four variables).
    std::map<std::string, std::string> environment() const;

private:
    std::filesystem::path root_;
    std::map<std::string, std::optional<std::string>> saved_;
    bool withAppData_;
};

}  // namespace mv::test
