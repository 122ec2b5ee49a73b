/*
 * Builds a temporary folder tree, points the process environment into it and undoes both on
 * destruction. The variables belong to the whole process, so objects that overlap must end in
 * reverse order for the first values to come back.
 */
#include "support/temp_home.hpp"

#include <cstdlib>
#include <stdexcept>

namespace mv::test {

namespace {

const char* const kVariables[] = {"HOME", "XDG_CONFIG_HOME", "APPDATA", "TMPDIR"};

}  // namespace

TempHome::TempHome(bool withAppData) : withAppData_(withAppData) {
    // A mutable string, because mkdtemp writes the chosen name over the X characters in place.
    std::string pattern = (std::filesystem::temp_directory_path() / "mvtest-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(config());
    std::filesystem::create_directories(appData());
    std::filesystem::create_directories(tmp());
    for (const char* name : kVariables) {
        const char* old = std::getenv(name);
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    for (const auto& [name, value] : environment()) setenv(name.c_str(), value.c_str(), 1);
    // environment() leaves APPDATA out in this case, so a value inherited from outside has to be
    // removed here.
    if (!withAppData_) unsetenv("APPDATA");
}

TempHome::~TempHome() {
    for (const auto& [name, value] : saved_) {
        if (value) setenv(name.c_str(), value->c_str(), 1);
        else unsetenv(name.c_str());
    }
    std::error_code ec;
    // Gives the owner access to the root again in case a test took it away; the error code keeps
    // both calls from throwing filesystem errors in a destructor.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
}

std::map<std::string, std::string> TempHome::environment() const {
    std::map<std::string, std::string> env{
        {"HOME", home().string()}, {"XDG_CONFIG_HOME", config().string()}, {"TMPDIR", tmp().string()}};
    if (withAppData_) env["APPDATA"] = appData().string();
    return env;
}

}  // namespace mv::test
