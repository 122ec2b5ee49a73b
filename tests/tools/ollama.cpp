// A stand-in for the local model server's program, put on a test's PATH under the name "ollama".
//
//   ollama serve       serves the fake model server on the address in OLLAMA_HOST (as the real server
//                      reads it), with the models listed in OLLAMA_MODELS/models.json; writes its pid and
//                      the two tuning variables it was given to OLLAMA_MODELS/serve.pid and serve.env
//   ollama pull NAME   prints download progress and adds NAME (":latest" when it has no tag) to the list
//
// Every invocation is appended, one argument per line and a blank line after, to OLLAMA_MODELS/calls.log.
// Knobs for failure cases: FAKE_OLLAMA_SERVE=fail (serve exits at once with an error),
// FAKE_OLLAMA_PULL_FAIL=1 (pull fails like an unknown model), FAKE_OLLAMA_LIFETIME (seconds serve runs at
// most, 120 by default, so a server a failed test leaves behind ends by itself).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ai/ollama_client.hpp"
#include "fakes/fake_model_server.hpp"

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

fs::path stateDir() {
    auto dir = env("OLLAMA_MODELS");
    if (dir.empty()) dir = env("HOME") + "/.ollama/models";
    fs::create_directories(dir);
    return dir;
}

std::string nowText() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof(buffer), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

int serve() {
    const fs::path dir = stateDir();
    if (env("FAKE_OLLAMA_SERVE") == "fail") {
        std::fprintf(stderr, "Error: could not create server\n");
        return 1;
    }
    // "http://host:port": the host between "//" and the last ":", brackets dropped.
    const std::string base = mv::ollama::baseUrlFromHost(env("OLLAMA_HOST"));
    const auto colon = base.rfind(':');
    std::string host = base.substr(base.find("//") + 2, colon - base.find("//") - 2);
    if (host.size() > 1 && host.front() == '[') host = host.substr(1, host.size() - 2);
    const int port = std::atoi(base.c_str() + colon + 1);

    std::ofstream(dir / "serve.pid") << ::getpid() << "\n";
    std::ofstream(dir / "serve.env") << "OLLAMA_NUM_PARALLEL=" << env("OLLAMA_NUM_PARALLEL") << "\n"
                                     << "OLLAMA_MAX_LOADED_MODELS=" << env("OLLAMA_MAX_LOADED_MODELS") << "\n";

    mv::test::FakeModelServer server;
    server.useModelFile(dir / "models.json");
    const int lifetime = env("FAKE_OLLAMA_LIFETIME").empty() ? 120 : std::atoi(env("FAKE_OLLAMA_LIFETIME").c_str());
    std::thread([lifetime] {
        std::this_thread::sleep_for(std::chrono::seconds(lifetime));
        std::_Exit(0);
    }).detach();
    std::printf("Listening on %s:%d\n", host.c_str(), port);
    std::fflush(stdout);
    if (!server.listen(host, port)) {
        std::fprintf(stderr, "Error: listen tcp %s:%d: bind: address already in use\n", host.c_str(), port);
        return 1;
    }
    return 0;
}

int pull(std::string name) {
    const fs::path dir = stateDir();
    std::printf("pulling manifest\n");
    std::fflush(stdout);
    if (!env("FAKE_OLLAMA_PULL_FAIL").empty()) {
        std::fprintf(stderr, "Error: pull model manifest: file does not exist\n");
        return 1;
    }
    for (int percent : {0, 25, 50, 75, 100}) std::printf("pulling 6a5f0c01d2c9... %3d%%\n", percent);
    std::printf("verifying sha256 digest\nwriting manifest\nsuccess\n");
    if (name.find(':') == std::string::npos) name += ":latest";
    auto models = mv::test::readModelFile(dir / "models.json");
    std::erase_if(models, [&](const auto& m) { return m.name == name; });
    models.push_back({name, 986061892, nowText()});
    mv::test::writeModelFile(dir / "models.json", models);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    {
        std::ofstream log(stateDir() / "calls.log", std::ios::app);
        for (int i = 1; i < argc; ++i) log << argv[i] << "\n";
        log << "\n";
    }
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "serve" && argc == 2) return serve();
    if (command == "pull" && argc == 3) return pull(argv[2]);
    std::fprintf(stderr, "Error: unknown command\n");
    return 2;
}
