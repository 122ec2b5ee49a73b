// A stand-in for the Windows package manager, put on a test's PATH under the name "winget".
//
// Every invocation is appended to FAKE_WINGET_LOG (one line, arguments separated by spaces). "install"
// copies the program named by FAKE_WINGET_SOURCE to FAKE_WINGET_INSTALL_TO/ollama when both are set, as
// an installation would; FAKE_WINGET_EXIT is the exit status (0 by default), for failures and for the
// non-zero status the package manager also gives when there is nothing to upgrade.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto log = env("FAKE_WINGET_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (int i = 1; i < argc; ++i) out << (i > 1 ? " " : "") << argv[i];
        out << "\n";
    }
    const std::string command = argc > 1 ? argv[1] : "";
    const int exitCode = env("FAKE_WINGET_EXIT").empty() ? 0 : std::atoi(env("FAKE_WINGET_EXIT").c_str());
    if (command == "install") {
        std::printf("Found Ollama [Ollama.Ollama]\n");
        std::fflush(stdout);
        if (exitCode != 0) {
            std::fprintf(stderr, "Installer failed with exit code: %d\n", exitCode);
            return exitCode;
        }
        const auto source = env("FAKE_WINGET_SOURCE");
        const auto target = env("FAKE_WINGET_INSTALL_TO");
        if (!source.empty() && !target.empty()) {
            std::filesystem::create_directories(target);
            std::filesystem::copy_file(source, std::filesystem::path(target) / "ollama",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::printf("Successfully installed\n");
        return 0;
    }
    if (command == "upgrade") {
        std::printf("No available upgrade found.\n");
        return exitCode;
    }
    std::fprintf(stderr, "Unrecognized command\n");
    return 2;
}
