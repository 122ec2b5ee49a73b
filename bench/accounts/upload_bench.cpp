// Whole-process benchmark of the school-server upload: a sparse file of 50 MiB, then one of 500 MiB,
// uploaded by the headless program (SelectAndUploadFiles, the file chosen through the test dialog
// answers) to the fake school server in this process, which reads the form as a stream and keeps only
// its first bytes. Prints the throughput beside the curl command line's upload of the same file to the
// same server (the floor), and the program's peak resident memory (VmHWM) after start and after each
// upload: streamed, it must not grow with the file.
//
//   upload_bench [MiB=500]
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "fakes/fake_school_server.hpp"
#include "fakes/loopback_server.hpp"
#include "support/child_process.hpp"
#include "support/temp_home.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1024 * 1024;

long peakKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return -1;
}

fs::path sparseFile(const fs::path& dir, std::uint64_t mib) {
    const fs::path p = dir / ("upload-" + std::to_string(mib) + "MiB.bin");
    std::ofstream(p, std::ios::binary).close();
    fs::resize_file(p, mib * kMiB);
    return p;
}

json callOp(const mv::test::HeadlessProgram& program, const std::string& name, const json& args) {
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(600, 0);
    const auto res = client.Post("/api/op/" + name, {{"X-Marovinta-Token", program.token}}, args.dump(), "application/json");
    if (!res || res->status != 200) return json();
    return json::parse(res->body, nullptr, false);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t big = argc > 1 ? std::max<std::uint64_t>(64, std::strtoull(argv[1], nullptr, 10)) : 500;
    mv::test::LoopbackServer server;
    mv::test::FakeSchoolServer school;
    school.addAccount({.email = "bench@marovinta.test", .password = "bench-pass"});
    school.install(server);
    server.start();
    const std::string token = school.issueToken();

    mv::test::TempHome home;
    const fs::path answers = home.tmp() / "dialog-answers.txt";
    std::ofstream(answers).close();
    auto env = home.environment();
    env["MAROVINTA_TEST_DIALOG_ANSWERS"] = answers.string();
    auto program = mv::test::startHeadless(env, home.tmp());
    if (!program) {
        std::fprintf(stderr, "the program did not start\n");
        return 1;
    }
    callOp(*program, "SetAPIBase", json::array({server.baseUrl()}));
    callOp(*program, "SetToken", json::array({token}));
    std::printf("program peak memory after start: %.1f MiB\n", peakKiB(program->process->pid()) / 1024.0);

    int code = 0;
    for (const std::uint64_t mib : {std::uint64_t{50}, big}) {
        const fs::path file = sparseFile(home.tmp(), mib);
        std::ofstream(answers, std::ios::app) << file.string() << "\n";
        const auto started = Clock::now();
        const json reply = callOp(*program, "SelectAndUploadFiles", json::array());
        const double took = seconds(Clock::now() - started);
        const json result = reply.is_object() ? reply.value("result", json()) : json();
        if (!result.is_array() || result.empty() || !result[0].value("success", false) ||
            school.uploads().back().size != mib * kMiB) {
            std::fprintf(stderr, "the upload of %llu MiB failed: %s\n", static_cast<unsigned long long>(mib),
                         reply.dump().c_str());
            code = 1;
            break;
        }

        const std::string command = "curl -s -o /dev/null -H 'Authorization: Bearer " + token + "' -F 'file=@" +
                                    file.string() + "' -F plugin_id=messenger -F storage=auto " + server.baseUrl() +
                                    "/api/core/files/upload";
        const auto floorStarted = Clock::now();
        const int floorExit = std::system(command.c_str());
        const double floorTook = seconds(Clock::now() - floorStarted);
        std::printf("%4llu MiB: program %.2f s (%.0f MiB/s), curl floor %.2f s (%.0f MiB/s%s), ratio %.2fx; "
                    "program peak memory %.1f MiB\n",
                    static_cast<unsigned long long>(mib), took, static_cast<double>(mib) / took, floorTook,
                    static_cast<double>(mib) / floorTook, floorExit == 0 ? "" : ", curl failed", took / floorTook,
                    peakKiB(program->process->pid()) / 1024.0);
        fs::remove(file);
    }
    program->process->kill(SIGTERM);
    program->process->wait(10s);
    server.stop();
    return code;
}
