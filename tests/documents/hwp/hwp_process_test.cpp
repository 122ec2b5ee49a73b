// HWP documents through the headless program, the way the converter screens call it.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "documents/hwp/hwp_fixture.hpp"
#include "support/headless_ops.hpp"
#include "support/temp_home.hpp"
#include "util/base64.hpp"

namespace mv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct HwpProgram : ::testing::Test {
    test::TempHome home;
    fs::path dir = home.tmp() / "docs";
    void SetUp() override {
        fs::create_directories(dir);
        ASSERT_TRUE(test::makeHwpFixture(2, dir / "가정통신문.hwp")) << "HWP engine missing";
    }
    std::string data(const fs::path& p) { return base64::encode(test::readBytes(p)); }
};

TEST_F(HwpProgram, ConvertsATwoPageDocumentAndLeavesNoEngineBehind) {
    // An engine left by a program that ended (it names no parent that is still its parent) is ended at
    // start-up; it would otherwise wait for requests for good.
    const auto engine = hwp::findEngine();
    ASSERT_TRUE(engine);
    auto stray = platform::PipedChild::start({engine->node.string(), (engine->folder / "engine.mjs").string()});
    ASSERT_TRUE(stray);
    // Its ready line; a program that another test starts meanwhile may already have ended it.
    (void)(*stray)->readLine();
    // The engine of a program that still runs (here: this test) is that program's and stays.
    auto kept = platform::PipedChild::start({engine->node.string(), (engine->folder / "engine.mjs").string(), "--parent",
                                             std::to_string(::getpid())});
    ASSERT_TRUE(kept);
    ASSERT_TRUE((*kept)->readLine());
    auto runs = [&](pid_t pid) {
        for (const auto& e : hwp::listEngineProcesses())
            if (e.process.pid == pid) return true;
        return false;
    };
    // (Any program starting meanwhile, such as another test's, may end the stray first: that is the same
    // rule at work.)
    auto strayRuns = [&] { return runs((*stray)->pid()); };

    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program);
    const pid_t pid = program->process->pid();

    const auto probe = test::okResult(test::callOp(*program, "CheckHancom"));
    EXPECT_EQ(probe["installed"], true);
    EXPECT_EQ(probe["version"], "0.8.6");

    // The worker ends the stray before its first job: once that job has answered, the stray is gone.
    const auto doc = data(dir / "가정통신문.hwp");
    const auto text = test::okResult(test::callOp(*program, "ConvertHwpToText", {"가정통신문.hwp", doc}));
    ASSERT_FALSE(strayRuns());
    EXPECT_FALSE((*stray)->readLine());  // its output ended with it
    EXPECT_TRUE(runs((*kept)->pid()));
    EXPECT_EQ(text["success"], true);
    EXPECT_NE(text["text"].get<std::string>().find("가정통신문 2쪽: 준비물과 일정은"), std::string::npos) << text;

    const auto pdf = test::okResult(test::callOp(*program, "ConvertHwp", {"가정통신문.hwp", doc, "pdf"}));
    ASSERT_EQ(pdf["success"], true) << pdf;
    EXPECT_EQ(pdf["file_name"], "가정통신문.hwp.pdf");
    EXPECT_EQ(test::pdfPageCount(*base64::decode(pdf["data"].get<std::string>())), 2);

    const auto pages = test::okResult(test::callOp(*program, "ConvertHwpToPages", {"가정통신문.hwp", doc}));
    ASSERT_EQ(pages["success"], true) << pages.dump().substr(0, 300);
    EXPECT_EQ(pages["page_count"], 2);
    ASSERT_EQ(pages["pages"].size(), 2u);
    EXPECT_EQ(base64::decode(pages["pages"][1].get<std::string>())->substr(1, 3), "PNG");

    // The three jobs shared one engine, kept for the next job until the program ends.
    const auto shared = test::enginesOf(pid);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_FALSE(test::callOp(*program, "GetRecentLogs").dump().empty());
    program->process->kill(SIGTERM);
    EXPECT_EQ(program->process->wait(30s), 0);
    bool gone = false;
    for (int i = 0; i < 50 && !gone; ++i, std::this_thread::sleep_for(10ms)) gone = !runs(shared[0]);
    EXPECT_TRUE(gone) << "an engine outlived the program";
}

TEST_F(HwpProgram, AJobWhoseEngineIsKilledFailsAndTheNextSucceeds) {
    ASSERT_TRUE(test::makeHwpFixture(120, dir / "긴문서.hwp"));
    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program);
    const pid_t pid = program->process->pid();
    const auto big = data(dir / "긴문서.hwp");
    auto job = std::async(std::launch::async, [&] { return test::callOp(*program, "ConvertHwp", {"긴문서.hwp", big, "pdf"}); });
    // Once the document is open, the drawing of its 120 pages takes the engine a while: end it then.
    bool opened = false;
    for (int i = 0; i < 1000 && !opened; ++i, std::this_thread::sleep_for(10ms)) {
        const auto logs = test::callOp(*program, "GetRecentLogs");
        opened = logs.contains("result") && logs["result"].get<std::string>().find("[HWP-Worker] Opened in") != std::string::npos;
    }
    ASSERT_TRUE(opened);
    const auto engines = test::enginesOf(pid);
    ASSERT_EQ(engines.size(), 1u);
    ::kill(engines[0], SIGKILL);
    const auto failed = test::okResult(job.get());
    EXPECT_EQ(failed["success"], false);
    const std::string error = failed.value("error", "");
    EXPECT_TRUE(error == "pdf 저장 실패" || error == "HWP 파일 열기 실패") << error;

    EXPECT_TRUE(test::enginesOf(pid).empty()) << "the failed job's engine was kept";

    const auto text = test::okResult(test::callOp(*program, "ConvertHwpToText", {"가정통신문.hwp", data(dir / "가정통신문.hwp")}));
    EXPECT_EQ(text["success"], true) << text;
    const auto fresh = test::enginesOf(pid);
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh[0], engines[0]);
}

TEST_F(HwpProgram, LocalDocumentsAreReadOnlyFromTheProgramsOwnFolders) {
    auto program = test::startHeadless(home.environment(), home.tmp());
    ASSERT_TRUE(program);
    const fs::path templates = home.config() / "Marovinta" / "templates";
    fs::create_directories(templates);
    fs::copy_file(dir / "가정통신문.hwp", templates / "양식.hwp");

    const auto info = test::okResult(test::callOp(*program, "LoadLocalHwpInfo", {(templates / "양식.hwp").string()}));
    ASSERT_EQ(info["success"], true) << info.dump().substr(0, 300);
    EXPECT_EQ(info["extracted"], nlohmann::json::array({"{{이름}}"}));
    EXPECT_EQ(info["pages"].size(), 2u);
    EXPECT_NE(info["text"].get<std::string>().find("가정통신문 1쪽"), std::string::npos);

    for (const fs::path& outside : {dir / "가정통신문.hwp", fs::path("/etc/passwd"), templates / ".." / ".." / ".." / "tmp" / "docs" / "가정통신문.hwp"}) {
        const auto refused = test::okResult(test::callOp(*program, "LoadLocalHwpInfo", {outside.string()}));
        EXPECT_EQ(refused["success"], false);
        EXPECT_EQ(refused["error"], "열 수 없는 위치의 파일입니다. 파일 선택 창에서 문서를 골라 주세요") << outside;
    }
    const auto missing = test::okResult(test::callOp(*program, "LoadLocalHwpInfo", {(templates / "없음.hwp").string()}));
    EXPECT_EQ(missing["error"], "파일을 찾을 수 없습니다");
}

}  // namespace
}  // namespace mv
