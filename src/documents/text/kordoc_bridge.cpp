/*
 * Finds node and a complete kordoc folder, and runs one of its scripts as a child process.
 * Standard output comes back from the process call, while standard error goes through a file in a
 * temporary folder. A script that fails still gives a Run, which callers must check through ok.
 */
#include "documents/text/kordoc_bridge.hpp"

#include "core/startup/app_paths.hpp"
#include "documents/hwp/hwp_engine.hpp"
#include "documents/work_dirs.hpp"
#include "platform/process.hpp"
#include "util/file_io.hpp"

namespace mv::kordoc {

Result<Tool> find() {
    const auto node = hwp::nodeProgram();
    if (!node) return fail("node를 찾을 수 없습니다");
    for (const auto& candidate : paths::besideProgram("kordoc")) {
        std::error_code ec;
        // With an error code these tests do not throw; a path that cannot be read counts as
        // missing.
        if (!fs::is_regular_file(candidate / "kordoc_parser.mjs", ec) ||
            !fs::is_regular_file(candidate / "kordoc_filler.mjs", ec) ||
            !fs::is_directory(candidate / "node_modules" / "kordoc", ec))
            continue;
        // If the path cannot be resolved, the candidate is used as it stands.
        const auto real = fs::canonical(candidate, ec);
        return Tool{*node, ec ? candidate : real};
    }
    return fail("kordoc 스크립트를 찾을 수 없습니다");
}

Result<Run> run(const Tool& tool, const std::string& script, const std::vector<std::string>& args) {
    auto work = documents::WorkDir::make("kordoc_");
    if (!work) return fail("임시 폴더 생성 실패");
    std::vector<std::string> argv = {tool.node.string(), (tool.folder / script).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::RunOptions options;
    options.timeout = tool.limit;
    options.errorFile = work->path() / "stderr.txt";
    auto ran = platform::runProcess(argv, options);
    if (!ran) return std::unexpected(ran.error());
    Run result;
    result.ok = ran->ok();
    result.failure = ran->failure();
    result.out = std::move(ran->output);
    // An unreadable error file leaves err empty.
    if (auto err = fileio::readFile(options.errorFile)) result.err = std::move(*err);
    // A long error (a stack trace) is cut to its end, which says what went wrong.
    if (result.err.size() > 4096) result.err.erase(0, result.err.size() - 4096);
    return result;
}

std::string fromFirstBrace(const std::string& out) {
    const auto brace = out.find('{');
    // With "note\n" before the object, the brace is at 5 and the text from there is returned.
    if (brace == std::string::npos || brace == 0) return out;
    return out.substr(brace);
}

}  // namespace mv::kordoc
