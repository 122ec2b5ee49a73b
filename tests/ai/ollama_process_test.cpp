// The model server's management inside the real program, with the stand-in "ollama" on PATH: found,
// started, given a model, asked for its models, a model deleted, stopped; and without it, the answers
// of a computer where it is not installed.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "ai/ollama_test_support.hpp"
#include "platform/process.hpp"
#include "support/child_process.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

using test::callOp;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Each test starts the real program as a child process and talks to it through callOp, comparing
// the JSON answers. The child gets a temporary home, a PATH of one folder and its own loopback
// port, so an Ollama really installed on the computer stays out of the run. The first test is one
// chain in which every step needs the state left by the step before. What the program claims is
// also checked from outside, over HTTP and through the files in the models folder.
bool tagsAnswer(int port) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(1, 0);
    c.set_read_timeout(3, 0);
    const auto res = c.Get("/api/tags");
    return res && res->status == 200;
}

// Ends a server a failed run may have left behind, by the pid it wrote (when that is still the stand-in).
class ServerReaper {
public:
    explicit ServerReaper(fs::path pidFile) : pidFile_(std::move(pidFile)) {}
    // A missing or unreadable pid file ends the cleanup at once. Numbers up to 1 are refused
    // because kill() takes 0 and negative numbers as process groups, and 1 is init.
    ~ServerReaper() {
        std::ifstream in(pidFile_);
        pid_t pid = 0;
        if (!(in >> pid) || pid <= 1) return;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        // A pid can be reused after the server has ended, so the name in /proc decides. For a
        // process that is gone, the file cannot be read and nothing is killed.
        if (std::getline(comm, name) && name == "ollama") (void)platform::killProcessTree(pid);
    }

private:
    fs::path pidFile_;
};

TEST(OllamaProcess, ManagesTheServerAndItsModelsWhenInstalled) {
    test::TempHome home;
    const auto bin = test::toolFolder(home.root() / "bin", {"ollama"});
    const auto models = home.root() / "models";
    const int port = test::unusedLoopbackPort();
    ASSERT_GT(port, 0);
    auto env = home.environment();
    env["PATH"] = bin.string();
    env["OLLAMA_HOST"] = "127.0.0.1:" + std::to_string(port);
    env["OLLAMA_MODELS"] = models.string();
    // Declared after home and before program, so it is destroyed after the program and while the
    // temporary home still exists with its pid file.
    ServerReaper reaper(models / "serve.pid");

    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());
    const std::string path = (bin / "ollama").string();

    EXPECT_EQ(callOp(*program, "CheckOllama"),
              json({{"result", {{"installed", true}, {"running", false}, {"path", path}}}}));

    EXPECT_EQ(callOp(*program, "StartOllama"),
              json({{"result", {{"installed", true}, {"running", true}, {"path", path}}}}));
    EXPECT_TRUE(tagsAnswer(port));
    // The server runs on its own, with the two tuning variables.
    EXPECT_EQ(test::readFile(models / "serve.env"), "OLLAMA_NUM_PARALLEL=2\nOLLAMA_MAX_LOADED_MODELS=2\n");
    EXPECT_EQ(callOp(*program, "CheckOllama")["result"]["running"], true);

    EXPECT_EQ(callOp(*program, "GetLocalModels"), json({{"result", json::array()}}));
    EXPECT_EQ(callOp(*program, "PullModel", {"qwen2.5:1.5b"}),
              json({{"result", {{"success", true}, {"model", "qwen2.5:1.5b"}}}}));
    EXPECT_EQ(callOp(*program, "GetLocalModels"), json({{"result", {"qwen2.5:1.5b"}}}));
    const auto detail = callOp(*program, "GetLocalModelsDetail")["result"];
    // Stops the test here, because indexing a const JSON array past its end is undefined
    // behaviour.
    ASSERT_EQ(detail.size(), 1u);
    EXPECT_EQ(detail[0]["name"], "qwen2.5:1.5b");
    EXPECT_EQ(detail[0]["size"], 986061892);

    EXPECT_EQ(callOp(*program, "DeleteLocalModel", {"qwen2.5:1.5b"}), json({{"result", true}}));
    EXPECT_EQ(callOp(*program, "GetLocalModels"), json({{"result", json::array()}}));

    EXPECT_EQ(callOp(*program, "StopOllama"), json({{"result", {{"installed", true}, {"running", false}}}}));
    // Asks the port directly, so the stop does not rest on the program's own answer.
    EXPECT_FALSE(tagsAnswer(port));
    EXPECT_EQ(callOp(*program, "CheckOllama"),
              json({{"result", {{"installed", true}, {"running", false}, {"path", path}}}}));
}

TEST(OllamaProcess, SaysSoWhenTheServerIsNotInstalled) {
    test::TempHome home;
    // With no tools named, the folder is created empty, so PATH is valid but finds nothing.
    const auto bin = test::toolFolder(home.root() / "bin", {});
    auto env = home.environment();
    env["PATH"] = bin.string();
    env["OLLAMA_HOST"] = "127.0.0.1:" + std::to_string(test::unusedLoopbackPort());
    auto program = test::startHeadless(env, home.tmp());
    ASSERT_TRUE(program.has_value());

    // Start and update share this answer, while CheckOllama reports the same state with a
    // different error text.
    const json notInstalled{{"installed", false}, {"running", false}, {"error", "Ollama가 설치되어 있지 않습니다"}};
    EXPECT_EQ(callOp(*program, "CheckOllama"),
              json({{"result", {{"installed", false}, {"running", false}, {"error", "ollama not found"}}}}));
    EXPECT_EQ(callOp(*program, "StartOllama"), json({{"result", notInstalled}}));
    EXPECT_EQ(callOp(*program, "UpdateOllama"), json({{"result", notInstalled}}));
    // Installing gets as far as starting winget, and the cause of that failure is appended to the
    // message, line break included.
    EXPECT_EQ(callOp(*program, "InstallOllama"),
              json({{"result",
                     {{"installed", false},
                      {"running", false},
                      {"error", "설치 실패: cannot start winget: executable file not found in PATH\n"}}}}));
    EXPECT_EQ(callOp(*program, "PullModel", {"qwen2.5:1.5b"}),
              json({{"result", {{"success", false}, {"model", "qwen2.5:1.5b"}, {"error", "Ollama가 설치되어 있지 않습니다"}}}}));
    // Without a server, listing gives an empty array and deleting gives false, neither with an
    // error text.
    EXPECT_EQ(callOp(*program, "GetLocalModels"), json({{"result", json::array()}}));
    EXPECT_EQ(callOp(*program, "DeleteLocalModel", {"qwen2.5:1.5b"}), json({{"result", false}}));
}

}  // namespace
}  // namespace mv
