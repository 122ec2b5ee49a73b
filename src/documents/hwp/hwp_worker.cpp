#include "documents/hwp/hwp_worker.hpp"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <map>

#include "core/startup/app.hpp"
#include "documents/hwp/hwp_engine.hpp"
#include "documents/hwp/hwp_engine_object.hpp"
#include "documents/hwp/hwp_path_job.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

using namespace std::chrono_literals;
using platform::Variant;

constexpr int kProcessLimit = 4;
// The longest a direct path job waits for room in the queue.
constexpr auto kPathJobQueueLimit = 90s;

// The engines of this program (children of this process) are the worker's candidates; engines of other
// running programs never are.
std::vector<platform::ProcessInfo> ownEngineProcesses() {
    std::vector<platform::ProcessInfo> out;
    const pid_t self = ::getpid();
    for (auto& e : hwp::listEngineProcesses()) {
        if (e.process.parentPid == self) out.push_back(std::move(e.process));
    }
    return out;
}

HwpAutomation withDefaults(HwpAutomation a) {
    if (!a.create) a.create = [](std::string_view id) { return hwp::createEngineObject(id); };
    if (!a.listProcesses) a.listProcesses = ownEngineProcesses;
    if (!a.endProcess) a.endProcess = [](pid_t pid) { (void)platform::killProcessTree(pid); };
    return a;
}

std::set<pid_t> pidsOf(const std::vector<platform::ProcessInfo>& list) {
    std::set<pid_t> out;
    for (const auto& p : list) out.insert(p.pid);
    return out;
}

// Creates the object for `progId`, keeping the book of the processes that creation starts.
Result<std::shared_ptr<platform::AutomationObject>> createTracked(App& app, const HwpAutomation& a, std::string_view progId) {
    {
        const auto running = pidsOf(a.listProcesses());
        std::lock_guard lock(app.hwpProcesses.mu);
        app.hwpProcesses.before = running;
        app.hwpProcesses.creating = true;
    }
    auto created = a.create(progId);
    const auto running = a.listProcesses();
    std::lock_guard lock(app.hwpProcesses.mu);
    auto& book = app.hwpProcesses;
    for (const auto& p : running) {
        if (!book.before.contains(p.pid) && std::find(book.owned.begin(), book.owned.end(), p.pid) == book.owned.end())
            book.owned.push_back(p.pid);
    }
    book.creating = false;
    return created;
}


// Runs one job on the worker's thread; its error text ("" for success).
std::string runJob(App& app, HwpTask& job) {
    try {
        return job.fn ? job.fn() : executeHwpTask(app, job.inputPath, job.outputPath, job.outputType);
    } catch (const std::exception& e) {
        logLine("[HWP-Worker] Recovered from panic: {}", e.what());
        return std::string("HWP worker panic: ") + e.what();
    } catch (...) {
        logLine("[HWP-Worker] Recovered from panic: {}", "unknown");
        return "HWP worker panic: unknown";
    }
}

void workerLoop(App& app) {
    logLine("[HWP-Worker] Starting dedicated HWP worker thread...");
    // The worker's own thread is its apartment: every automation call happens here.
    while (true) {
        // An object kept from the last job waits for the next one only so long.
        auto job = app.hwpObject ? app.hwpTaskChan.receiveFor(app.hwpAutomation.keepIdle) : app.hwpTaskChan.receive();
        if (!job) {
            if (app.hwpTaskChan.closed()) break;
            logLine("[HWP-Worker] Word processor idle for {} ms: quitting it", app.hwpAutomation.keepIdle.count());
            QuitHwp(app);
            continue;
        }
        const std::string error = runJob(app, *job);
        // A closed reply channel: whoever asked gave up waiting (time-out) and ended the processes.
        const bool answered = !job->respChan || job->respChan->sendFor(error, 0ms);
        // Only an object that has just done a whole job is trusted with the next.
        if ((!error.empty() || !answered) && app.hwpObject) QuitHwp(app);
    }
    QuitHwp(app);
}

}  // namespace

std::string hwpBusyText(const std::string& name) {
    return "다른 한글(HWP) 작업이 진행 중이라 '" + name + "'을(를) 시작하지 못했습니다. 잠시 후 다시 시도해 주세요";
}

std::string hwpTimeoutText(const std::string& name, std::chrono::milliseconds limit) {
    return "'" + name + "' 시간 초과(" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
           "초) — 한글 프로세스를 정리했습니다. 문서가 크거나 표가 많으면 HWPX 형식으로 다시 시도해 보세요";
}

void endStrayHwpProcesses() {
    // An engine is stray when the program that started it has ended: it was started with that program's
    // id ("--parent <pid>") and is now someone else's child. The engines of running programs, this one
    // included, are theirs.
    for (const auto& e : hwp::listEngineProcesses()) {
        if (e.starter != 0 && e.starter == e.process.parentPid) continue;
        logLine("[HWP-Worker] Ending a word-processor engine left by an earlier run (pid {})", e.process.pid);
        (void)platform::killProcessTree(e.process.pid);
    }
}

void startHwpWorker(App& app, std::function<void()> beforeJobs) {
    std::call_once(app.hwpWorkerOnce, [&app, &beforeJobs] {
        app.hwpAutomation = withDefaults(std::move(app.hwpAutomation));
        app.hwpWorkerThread = std::thread([&app, beforeJobs = std::move(beforeJobs)] {
            if (beforeJobs) beforeJobs();
            workerLoop(app);
        });
    });
}

namespace {

enum class Wait { Done, Busy, TimedOut };

// Puts `job` on the queue (at most `queueLimit`) and waits at most `replyLimit` for its answer.
Wait submit(App& app, HwpTask job, std::chrono::milliseconds queueLimit, std::chrono::milliseconds replyLimit,
            std::string& answer) {
    auto reply = std::make_shared<Channel<std::string>>(1);
    job.respChan = reply;
    if (!app.hwpTaskChan.sendFor(std::move(job), queueLimit)) return Wait::Busy;
    auto got = reply->receiveFor(replyLimit);
    if (!got) {
        // Ending the processes makes the hanging automation call fail, so the worker can go on; the
        // closed reply tells the worker not to keep that job's object.
        reply->close();
        endWorkerHwpProcesses(app);
        return Wait::TimedOut;
    }
    answer = std::move(*got);
    return Wait::Done;
}

}  // namespace

std::string runOnHwpWorker(App& app, const std::string& name, std::chrono::milliseconds limit,
                           std::function<std::string()> fn) {
    HwpTask job;
    job.fn = std::move(fn);
    std::string answer;
    switch (submit(app, std::move(job), limit, limit, answer)) {
        case Wait::Busy:
            return hwpBusyText(name);
        case Wait::TimedOut:
            return hwpTimeoutText(name, limit);
        case Wait::Done:
            break;
    }
    return answer;
}

PathJobAnswer runHwpPathJob(App& app, const std::string& name, const std::string& input, const std::string& output,
                            const std::string& outputType, std::chrono::milliseconds replyLimit) {
    HwpTask job;
    job.inputPath = input;
    job.outputPath = output;
    job.outputType = outputType;
    std::string answer;
    switch (submit(app, std::move(job), kPathJobQueueLimit, replyLimit, answer)) {
        case Wait::Busy:
            return {PathJobAnswer::Kind::Busy, hwpBusyText(name)};
        case Wait::TimedOut:
            return {PathJobAnswer::Kind::TimedOut, {}};
        case Wait::Done:
            break;
    }
    return {PathJobAnswer::Kind::Done, answer};
}

std::shared_ptr<platform::AutomationObject> comGetProp(platform::AutomationObject* object, std::string_view name) {
    if (object == nullptr) return nullptr;
    auto answer = object->get(name);
    if (!answer) return nullptr;
    return answer->object();
}

bool isVariantTrue(const Result<Variant>& answer) {
    if (!answer) return false;
    const auto& v = answer->value;
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* i = std::get_if<std::int32_t>(&v)) return *i != 0;
    if (const auto* l = std::get_if<std::int64_t>(&v)) return *l != 0;
    return false;
}

void enforceHwpProcessLimit(App& app, int maxCount) {
    const auto& a = app.hwpAutomation;
    if (!a.listProcesses) return;
    std::vector<platform::ProcessInfo> mine;
    {
        const auto running = a.listProcesses();
        std::lock_guard lock(app.hwpProcesses.mu);
        for (const auto& p : running) {
            if (std::find(app.hwpProcesses.owned.begin(), app.hwpProcesses.owned.end(), p.pid) != app.hwpProcesses.owned.end())
                mine.push_back(p);
        }
    }
    if (static_cast<int>(mine.size()) <= maxCount) return;
    std::sort(mine.begin(), mine.end(), [](const auto& x, const auto& y) { return x.startTime < y.startTime; });
    for (std::size_t i = 0; i + maxCount < mine.size(); ++i) a.endProcess(mine[i].pid);
}

Status ensureHwpObject(App& app) {
    if (app.hwpObject) {
        if (app.hwpObject->get("Version")) return {};
        logLine("[HWP-Worker] COM object stale, recreating...");
        app.hwpObject.reset();
    }
    // Processes pile up only where objects are made: the limit holds before each creation, and a job on
    // a kept object does not pay for reading the process table.
    enforceHwpProcessLimit(app, kProcessLimit);
    for (const char* progId : {"HWPFrame.HwpObject", "Hwp.HwpObject"}) {
        auto created = createTracked(app, app.hwpAutomation, progId);
        if (!created || !*created) continue;
        app.hwpObject = *created;
        (void)app.hwpObject->call("RegisterModule", {"FilePathCheckDLL", "FilePathCheckerModule"});
        (void)app.hwpObject->call("SetMessageBoxMode", {static_cast<std::int32_t>(1)});
        (void)app.hwpObject->put("Visible", false);
        logLine("[HWP-Worker] COM object created via {}", progId);
        return {};
    }
    return fail("한컴워드 COM 객체 생성 실패");
}

void endWorkerHwpProcesses(App& app) {
    const auto& a = app.hwpAutomation;
    if (!a.listProcesses || !a.endProcess) return;
    const auto running = a.listProcesses();
    std::vector<pid_t> targets;
    {
        std::lock_guard lock(app.hwpProcesses.mu);
        auto& book = app.hwpProcesses;
        for (const auto& p : running) {
            const bool owned = std::find(book.owned.begin(), book.owned.end(), p.pid) != book.owned.end();
            if (owned || (book.creating && !book.before.contains(p.pid))) targets.push_back(p.pid);
        }
        book.owned.clear();
    }
    for (pid_t pid : targets) a.endProcess(pid);
}

void QuitHwp(App& app) {
    if (app.hwpObject) {
        (void)app.hwpObject->call("Quit");
        app.hwpObject.reset();
    }
    endWorkerHwpProcesses(app);
}

void stopHwpWorker(App& app) {
    app.hwpTaskChan.close();
    // The worker quits its object once its current job is done; a job still running is not waited for,
    // so its processes (and a kept one) are ended from here.
    endWorkerHwpProcesses(app);
}

}  // namespace mv
