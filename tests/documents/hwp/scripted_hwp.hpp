// A scripted word processor for the worker's tests: programmable answers, a log of every call, fake
// processes that the worker may end, and calls that hang until their process is ended.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "documents/hwp/hwp_task.hpp"
#include "platform/automation.hpp"

namespace mv::test {

using platform::AutomationObject;
using platform::CallKind;
using platform::Variant;

class ScriptedHwp : public std::enable_shared_from_this<ScriptedHwp> {
public:
    // --- what the test programs ------------------------------------------------------------------
    bool createFails = false;
    Variant openAnswer = true;          // "Open" method
    Variant openActionAnswer = false;   // HAction.Execute("FileOpen")
    int sections = 1;                   // "MovePos" 15 answers true until the last section
    Variant pageCount = std::int32_t{2};
    Variant directTxtAnswer = false;    // "SaveAs"(path, "TXT", "")
    // HAction.Execute("Print"): the answer for a device; may write the file.
    std::function<Variant(const std::string& file, std::int64_t device)> print = [](const std::string&, std::int64_t) {
        return Variant(false);
    };
    // HAction.Execute("FileSaveAs_S"): the answer for a format; may write files.
    std::function<Variant(const std::string& file, const std::string& format)> saveAs = [](const std::string&,
                                                                                           const std::string&) {
        return Variant(false);
    };
    // A member ("Open", "PageCount", ...) whose call blocks until the object's process is ended.
    std::string hangOn;
    // A member whose call throws (a panic inside the job).
    std::string throwOn;
    // A stale object: "Version" fails on objects created before this many creations.
    int staleBefore = 0;

    // Processes of the teacher's own that are never the worker's.
    std::vector<platform::ProcessInfo> others;

    // --- what the test reads ---------------------------------------------------------------------
    std::vector<std::string> log() const {
        std::lock_guard lock(mu_);
        return log_;
    }
    bool logged(const std::string& entry) const {
        const auto l = log();
        return std::find(l.begin(), l.end(), entry) != l.end();
    }
    std::size_t count(const std::string& prefix) const {
        const auto l = log();
        return static_cast<std::size_t>(std::count_if(l.begin(), l.end(), [&](const std::string& e) { return e.starts_with(prefix); }));
    }
    int created() const {
        std::lock_guard lock(mu_);
        return created_;
    }
    std::vector<pid_t> running() const {
        std::lock_guard lock(mu_);
        std::vector<pid_t> out;
        for (const auto& p : alive_) out.push_back(p.pid);
        return out;
    }
    std::vector<pid_t> ended() const {
        std::lock_guard lock(mu_);
        return ended_;
    }
    // Starts a process of the worker's kind that is not the worker's (e.g. left running by a failed end).
    pid_t addProcess(std::uint64_t startTime) {
        std::lock_guard lock(mu_);
        const pid_t pid = nextPid_++;
        alive_.push_back({pid, 1, "Hwp.exe", startTime});
        return pid;
    }

    HwpAutomation automation() {
        auto self = shared_from_this();
        HwpAutomation a;
        a.create = [self](std::string_view id) { return self->create(id); };
        a.listProcesses = [self] {
            std::lock_guard lock(self->mu_);
            auto out = self->alive_;
            out.insert(out.end(), self->others.begin(), self->others.end());
            return out;
        };
        a.endProcess = [self](pid_t pid) { self->end(pid); };
        return a;
    }

    void record(std::string entry) {
        std::lock_guard lock(mu_);
        log_.push_back(std::move(entry));
    }

    Result<std::shared_ptr<AutomationObject>> create(std::string_view id);
    void end(pid_t pid) {
        std::lock_guard lock(mu_);
        const auto before = alive_.size();
        std::erase_if(alive_, [&](const auto& p) { return p.pid == pid; });
        if (alive_.size() != before) ended_.push_back(pid);
        gone_.notify_all();
    }
    // Blocks until `pid` is ended; then the call fails as a call into a dead process does.
    Result<Variant> hang(pid_t pid) {
        std::unique_lock lock(mu_);
        gone_.wait(lock, [&] { return std::none_of(alive_.begin(), alive_.end(), [&](const auto& p) { return p.pid == pid; }); });
        return fail("RPC server unavailable");
    }
    bool alive(pid_t pid) const {
        std::lock_guard lock(mu_);
        return std::any_of(alive_.begin(), alive_.end(), [&](const auto& p) { return p.pid == pid; });
    }
    int creationIndex() const { return created_; }

private:
    mutable std::mutex mu_;
    std::condition_variable gone_;
    std::vector<std::string> log_;
    std::vector<platform::ProcessInfo> alive_;
    std::vector<pid_t> ended_;
    pid_t nextPid_ = 40000;
    std::uint64_t clock_ = 100;
    int created_ = 0;

    friend class ScriptedNode;
};

// One object of the scripted word processor: the root ("hwp"), "HAction", "HParameterSet", a parameter
// set ("HFileOpenSave"), its "HSet" or "PageDef". Items put on a set are kept by name.
class ScriptedNode : public AutomationObject, public std::enable_shared_from_this<ScriptedNode> {
public:
    ScriptedNode(std::shared_ptr<ScriptedHwp> hwp, std::string name, pid_t pid, int generation,
                 std::shared_ptr<std::map<std::string, Variant>> items = std::make_shared<std::map<std::string, Variant>>())
        : hwp_(std::move(hwp)), name_(std::move(name)), pid_(pid), generation_(generation), items_(std::move(items)) {}

    Result<Variant> invoke(CallKind kind, std::string_view member, const std::vector<Variant>& args) override {
        const std::string m(member);
        std::string entry = (name_ == "hwp" ? "" : name_ + ".") + m;
        if (kind == CallKind::PropertyGet) entry = "get " + entry;
        if (kind == CallKind::PropertyPut) entry = "put " + entry + "=" + (args.empty() ? "" : args[0].describe());
        if (kind == CallKind::Method) {
            entry += "(";
            for (std::size_t i = 0; i < args.size(); ++i) entry += (i ? "," : "") + args[i].describe();
            entry += ")";
        }
        hwp_->record(entry);
        if (m == hwp_->hangOn && name_ == "hwp") return hwp_->hang(pid_);
        if (m == hwp_->throwOn && name_ == "hwp") throw std::runtime_error("scripted failure in " + m);
        if (!hwp_->alive(pid_)) return fail("RPC server unavailable");
        if (name_ == "hwp") return root(kind, m, args);
        if (name_ == "HAction") return action(m, args);
        if (name_ == "HParameterSet") {
            if (m == "HFileOpenSave" || m == "HSecDef" || m == "HPrint") return child(m, std::make_shared<std::map<std::string, Variant>>());
            return Variant();
        }
        // A parameter set, its HSet or PageDef: items by name.
        if (kind == CallKind::PropertyGet && m == "HSet") return child(name_ + ".HSet", items_);
        if (kind == CallKind::PropertyGet && m == "PageDef") return child("PageDef", std::make_shared<std::map<std::string, Variant>>());
        if (kind == CallKind::PropertyPut && !args.empty()) (*items_)[m] = args[0];
        if (kind == CallKind::PropertyGet) {
            if (m == "GutterType") return Variant(std::int32_t{1});
            const auto it = items_->find(m);
            return it == items_->end() ? Variant() : it->second;
        }
        return Variant();
    }

    std::shared_ptr<std::map<std::string, Variant>> items() const { return items_; }

private:
    Result<Variant> child(const std::string& name, std::shared_ptr<std::map<std::string, Variant>> items) {
        // Parameter sets keep their items across gets, as the word processor's do.
        auto& kept = sets_[name];
        if (!kept) kept = std::make_shared<ScriptedNode>(hwp_, name, pid_, generation_, items);
        return Variant(std::shared_ptr<AutomationObject>(kept));
    }

    Result<Variant> root(CallKind kind, const std::string& m, const std::vector<Variant>& args) {
        if (kind == CallKind::PropertyGet) {
            if (m == "Version") {
                if (generation_ <= hwp_->staleBefore) return fail("object disconnected");
                return Variant("11.0.0.1");
            }
            if (m == "PageCount") return hwp_->pageCount;
            if (m == "HAction") return child("HAction", items_);
            if (m == "HParameterSet") return child("HParameterSet", items_);
            return Variant();
        }
        if (kind == CallKind::PropertyPut) return Variant();
        if (m == "Open") {
            section_ = 0;
            return hwp_->openAnswer;
        }
        if (m == "MovePos") {
            // 2: the start of the document; 15: the start of the next section.
            if (!args.empty() && args[0].integer() == 2) section_ = 0;
            if (!args.empty() && args[0].integer() == 15) {
                if (section_ + 1 >= hwp_->sections) return Variant(false);
                ++section_;
            }
            return Variant(true);
        }
        if (m == "SaveAs") return hwp_->directTxtAnswer;
        return Variant();
    }

    Result<Variant> action(const std::string& m, const std::vector<Variant>& args) {
        if (m == "GetDefault") {
            if (args.size() >= 2) {
                if (auto set = std::dynamic_pointer_cast<ScriptedNode>(args[1].object())) set->items_->clear();
            }
            return Variant(true);
        }
        if (m != "Execute" || args.size() < 2) return Variant();
        auto set = std::dynamic_pointer_cast<ScriptedNode>(args[1].object());
        if (!set) return Variant(false);
        auto item = [&](const char* key) {
            const auto it = set->items_->find(key);
            return it == set->items_->end() ? Variant() : it->second;
        };
        const std::string actionName = args[0].text();
        if (actionName == "FileOpen") return hwp_->openActionAnswer;
        if (actionName == "Print") return hwp_->print(item("filename").text(), item("Device").integer(-1));
        if (actionName == "FileSaveAs_S") return hwp_->saveAs(item("filename").text(), item("Format").text());
        return Variant(true);
    }

    std::shared_ptr<ScriptedHwp> hwp_;
    std::string name_;
    pid_t pid_;
    int generation_;
    std::shared_ptr<std::map<std::string, Variant>> items_;
    std::map<std::string, std::shared_ptr<ScriptedNode>> sets_;
    int section_ = 0;
};

inline Result<std::shared_ptr<AutomationObject>> ScriptedHwp::create(std::string_view id) {
    record("create " + std::string(id));
    if (createFails) return fail("class not registered");
    pid_t pid = 0;
    int generation = 0;
    {
        std::lock_guard lock(mu_);
        pid = nextPid_++;
        alive_.push_back({pid, 1, "Hwp.exe", clock_++});
        generation = ++created_;
    }
    return std::shared_ptr<AutomationObject>(std::make_shared<ScriptedNode>(shared_from_this(), "hwp", pid, generation));
}

}  // namespace mv::test
