/*
 * Offers the HWP engine behind the word processor's automation interface, so code written for that
 * interface can drive it by member names. createEngineObject starts an Engine and wraps it in an
 * EngineObject, which turns properties and methods into engine requests. Actions take a detour:
 * the caller fills a parameter set from HParameterSet, passes its HSet to HAction.Execute, and
 * Action hands those items to EngineObject::execute. Both routes meet in open and save, which
 * write the output formats. After Quit the engine pointer is null, and members that need it report
 * the engine as ended.
 */
#include "documents/hwp/hwp_engine_object.hpp"

#include <cctype>
#include <cstdio>
#include <map>
#include <string>

#include "documents/hwp/hwp_engine.hpp"
#include "documents/page_render.hpp"

namespace mv::hwp {

namespace {

using platform::AutomationObject;
using platform::CallKind;
using platform::Variant;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

Result<Variant> unknownMember(std::string_view name) { return fail("알 수 없는 멤버: " + std::string(name)); }

// Null for an argument the caller left out, which lets the methods below treat trailing arguments
// as optional.
const Variant* argAt(const std::vector<Variant>& args, std::size_t i) { return i < args.size() ? &args[i] : nullptr; }

// Named items of a parameter set ("filename", "Format", "FindString", ...), shared by the set and its
// "HSet".
using Items = std::map<std::string, Variant>;

// A view on a map that may have other owners: copies of the pointer see each other's changes.
// Names are compared exactly, upper and lower case included.
class ItemSet : public AutomationObject {
public:
    explicit ItemSet(std::shared_ptr<Items> items) : items_(std::move(items)) {}
    Result<Variant> invoke(CallKind kind, std::string_view name, const std::vector<Variant>& args) override {
        if (kind == CallKind::Method && name == "SetItem" && args.size() >= 2) {
            (*items_)[args[0].text()] = args[1];
            return Variant(true);
        }
        // Reading by Item or as a plain property looks in the same map, and a name never set gives
        // an empty Variant, not an error.
        if (kind == CallKind::Method && name == "Item" && !args.empty()) return item(args[0].text());
        if (kind == CallKind::PropertyGet) return item(std::string(name));
        if (kind == CallKind::PropertyPut && !args.empty()) {
            (*items_)[std::string(name)] = args[0];
            return Variant();
        }
        return unknownMember(name);
    }
    Items& items() { return *items_; }

private:
    Variant item(const std::string& key) const {
        const auto it = items_->find(key);
        return it == items_->end() ? Variant() : it->second;
    }
    std::shared_ptr<Items> items_;
};

// A named parameter set of "HParameterSet" ("HFileOpenSave", "HPrint", ...): its items are put on it by
// name or set through its "HSet"; "HSecDef" also has "PageDef".
class ParameterSet : public AutomationObject {
public:
    // hset_ is built on the same map as items_, so the set and its HSet can't drift apart. PageDef
    // gets a map of its own, kept apart from the set's items.
    explicit ParameterSet(bool withPageDef)
        : items_(std::make_shared<Items>()), hset_(std::make_shared<ItemSet>(items_)) {
        if (withPageDef) pageDef_ = std::make_shared<ItemSet>(std::make_shared<Items>());
    }
    Result<Variant> invoke(CallKind kind, std::string_view name, const std::vector<Variant>& args) override {
        if (kind == CallKind::PropertyGet && name == "HSet") return Variant(std::shared_ptr<AutomationObject>(hset_));
        // On a set without page settings this test fails and "PageDef" is looked up below as an
        // ordinary item, which gives an empty Variant unless one was put there.
        if (kind == CallKind::PropertyGet && name == "PageDef" && pageDef_)
            return Variant(std::shared_ptr<AutomationObject>(pageDef_));
        // The rest goes to the HSet, so assigning filename on the set and calling
        // SetItem("filename", ...) on its HSet change the same entry.
        return hset_->invoke(kind, name, args);
    }

private:
    std::shared_ptr<Items> items_;
    std::shared_ptr<ItemSet> hset_;
    std::shared_ptr<ItemSet> pageDef_;
};

// Declared early because Action holds a pointer to it while EngineObject creates Actions;
// Action::invoke is therefore defined after both classes.
class EngineObject;

class ParameterSets : public AutomationObject {
public:
    Result<Variant> invoke(CallKind kind, std::string_view name, const std::vector<Variant>&) override {
        static constexpr std::string_view kSets[] = {"HFileOpenSave", "HSecDef", "HPrint", "HFindReplace", "HInsertText"};
        if (kind != CallKind::PropertyGet) return unknownMember(name);
        for (const auto known : kSets) {
            if (name != known) continue;
            // Created at first use and then kept, so a caller that names the set anew in each
            // statement goes on filling the same items.
            auto& set = sets_[std::string(name)];
            if (!set) set = std::make_shared<ParameterSet>(name == "HSecDef");
            return Variant(std::shared_ptr<AutomationObject>(set));
        }
        // An unknown set name reads as an empty Variant, whereas a call that is no property read
        // is an error.
        return Variant();
    }

private:
    std::map<std::string, std::shared_ptr<ParameterSet>> sets_;
};

class Action : public AutomationObject {
public:
    explicit Action(std::shared_ptr<EngineObject> owner) : owner_(std::move(owner)) {}
    Result<Variant> invoke(CallKind kind, std::string_view name, const std::vector<Variant>& args) override;

private:
    // Keeps the engine object alive while a caller holds only the action. No cycle arises, since
    // EngineObject makes a new Action for each read of HAction and stores none.
    std::shared_ptr<EngineObject> owner_;
};

// Has to be owned by a shared_ptr, as createEngineObject arranges; otherwise shared_from_this
// throws when HAction is read.
class EngineObject : public AutomationObject, public std::enable_shared_from_this<EngineObject> {
public:
    explicit EngineObject(std::unique_ptr<Engine> engine)
        : engine_(std::move(engine)), sets_(std::make_shared<ParameterSets>()) {}
    ~EngineObject() override {
        // Null after an explicit Quit, so the engine is not asked to quit a second time.
        if (engine_) engine_->quit();
    }

    Result<Variant> invoke(CallKind kind, std::string_view name, const std::vector<Variant>& args) override {
        if (kind == CallKind::PropertyGet) return getProperty(name);
        if (kind == CallKind::PropertyPut) {
            // Accepted without effect: there is no window to show, and reading it back gives
            // false.
            if (name == "Visible") return Variant();
            return unknownMember(name);
        }
        return callMethod(name, args);
    }

    // What "HAction.Execute" runs, with the items of the set it was given.
    Result<Variant> execute(const std::string& action, Items& items) {
        // A missing item becomes an empty Variant, so optional items need no test of their own.
        auto item = [&](const char* key) {
            const auto it = items.find(key);
            return it == items.end() ? Variant() : it->second;
        };
        if (action == "FileOpen") return open(item("filename").text(), item("format").text());
        if (action == "FileSaveAs_S") return Variant(save(item("filename").text(), item("Format").text()));
        // Answers true without a request; the items of HSecDef and its PageDef are not read.
        if (action == "PageSetup") return Variant(true);
        // False unless PrintToFile is 1 and a file name is given, as there is no route to a real
        // printer.
        if (action == "Print") {
            // Printing to a file is the engine's PDF output, whichever device was named.
            if (item("PrintToFile").integer() != 1 || item("filename").text().empty()) return Variant(false);
            return Variant(save(item("filename").text(), "PDF"));
        }
        if (action == "AllReplace") {
            // True means that the engine accepted the request; its reply is not looked at, so this
            // says nothing about how many places changed.
            auto n = need()->request("replaceAll", {{"find", item("FindString").text()},
                                                    {"replace", item("ReplaceString").text()},
                                                    {"matchCase", item("MatchCase").integer() != 0}});
            if (!n) return std::unexpected(n.error());
            return Variant(true);
        }
        if (action == "InsertText") {
            auto done = need()->request("insertText", {{"text", item("Text").text()}});
            if (!done) return std::unexpected(done.error());
            return Variant(true);
        }
        // An action not handled above is a false answer rather than an error, so the caller's
        // script goes on.
        return Variant(false);
    }

private:
    Engine* need() { return engine_.get(); }

    Result<Variant> getProperty(std::string_view name) {
        if (!engine_) return fail("HWP 엔진이 종료되었습니다");
        if (name == "Version") {
            // Asking the engine itself: an answer means it is still alive.
            auto v = engine_->request("version");
            if (!v) return std::unexpected(v.error());
            return Variant(v->is_string() ? v->get<std::string>() : std::string());
        }
        if (name == "PageCount") {
            auto n = engine_->request("pageCount");
            if (!n) return std::unexpected(n.error());
            // A reply that is not an integer reads as 0 pages.
            return Variant(static_cast<std::int32_t>(n->is_number_integer() ? n->get<int>() : 0));
        }
        if (name == "HAction") return Variant(std::shared_ptr<AutomationObject>(std::make_shared<Action>(shared_from_this())));
        if (name == "HParameterSet") return Variant(std::shared_ptr<AutomationObject>(sets_));
        if (name == "Visible") return Variant(false);
        return unknownMember(name);
    }

    Result<Variant> callMethod(std::string_view name, const std::vector<Variant>& args) {
        // Handled before the engine check below, so a second Quit succeeds and does nothing.
        if (name == "Quit") {
            if (engine_) engine_->quit();
            engine_.reset();
            return Variant();
        }
        if (!engine_) return fail("HWP 엔진이 종료되었습니다");
        auto text = [&](std::size_t i) { return argAt(args, i) ? argAt(args, i)->text() : std::string(); };
        // This and SetMessageBoxMode get fixed answers, so scripts that call them in their set-up
        // run on unchanged.
        if (name == "RegisterModule") return Variant(true);
        if (name == "SetMessageBoxMode") return Variant(static_cast<std::int32_t>(0));
        if (name == "Open") return open(text(0), text(1));
        if (name == "SaveAs") return Variant(save(text(0), text(1)));
        if (name == "MovePos") {
            const auto to = argAt(args, 0) ? argAt(args, 0)->integer() : 0;
            auto moved = engine_->request("move", {{"to", to}});
            if (!moved) return std::unexpected(moved.error());
            // A reply that is not a boolean counts as not moved.
            return Variant(moved->is_boolean() && moved->get<bool>());
        }
        if (name == "PutFieldText") {
            auto put = engine_->request("putField", {{"name", text(0)}, {"text", text(1)}});
            if (!put) return std::unexpected(put.error());
            return Variant();
        }
        if (name == "Clear") {
            auto cleared = engine_->request("clear");
            if (!cleared) return std::unexpected(cleared.error());
            return Variant();
        }
        return unknownMember(name);
    }

    Result<Variant> open(const std::string& path, const std::string& format) {
        if (!engine_) return fail("HWP 엔진이 종료되었습니다");
        // The failure branch tells a lost engine from a bad document by the exact message text of
        // Engine::send and Engine::answer, so that wording has to change in all these places
        // together.
        auto opened = engine_->request("open", {{"path", path}, {"format", upper(format)}});
        if (!opened) {
            // A document that does not open is a false answer; an engine that is gone is an error.
            if (opened.error().message == "HWP 엔진이 종료되었습니다") return std::unexpected(opened.error());
            return Variant(false);
        }
        return Variant(true);
    }

    // Writes the open document in `format` at `path`; false when it could not.
    bool save(const std::string& path, const std::string& format) {
        // Failures in here come back as a plain false, and the engine's reason is dropped.
        if (!engine_ || path.empty()) return false;
        const std::string kind = upper(format);
        // Here the engine writes the file itself; for the other formats it returns content and
        // this process writes it.
        if (kind == "HWP" || kind == "HWPX") return engine_->request("export", {{"path", path}, {"format", kind}}).has_value();
        if (kind == "TXT" || kind == "TEXT" || kind == "UTF8" || kind == "UNICODE") {
            auto text = engine_->request("text");
            if (!text || !text->is_string()) return false;
            return writeText(path, kind, text->get<std::string>());
        }
        if (kind == "HTML" || kind == "HTM") {
            auto html = engine_->request("html");
            return html && html->is_string() && writeBytes(path, html->get<std::string>());
        }
        // The remaining formats are drawn page by page. An unknown format also gets this far and
        // ends in the false at the bottom.
        auto count = engine_->request("pageCount");
        if (!count || !count->is_number_integer()) return false;
        const int pages = count->get<int>();
        // Asks for one page and waits for it; the picture formats use this, so only one drawing is
        // held at a time.
        auto svg = [this](int i) -> Result<std::string> {
            auto page = engine_->request("svg", {{"page", i}});
            if (!page) return std::unexpected(page.error());
            if (!page->is_string()) return fail("페이지 그림이 없습니다");
            return page->get<std::string>();
        };
        if (kind == "PDF") {
            // Every page asked for at once: the engine draws the next pages while this one is rendered.
            std::vector<long> ids;
            // Pages are numbered from 0 in requests, while ids[i] holds the request number for
            // page i.
            for (int i = 0; i < pages; ++i) {
                auto id = engine_->send("svg", {{"page", i}});
                if (!id) return false;
                ids.push_back(*id);
            }
            // Pages have to be asked for in ascending order, each once, because Engine::answer
            // drops replies to other numbers. With requests 5, 6 and 7 under way, asking for page
            // 2 first would discard replies 5 and 6, and a later wait for page 0 would find
            // nothing.
            auto pipelined = [this, &ids](int i) -> Result<std::string> {
                auto page = engine_->answer(ids[static_cast<std::size_t>(i)]);
                if (!page) return std::unexpected(page.error());
                if (!page->is_string()) return fail("페이지 그림이 없습니다");
                return page->get<std::string>();
            };
            const bool written = pages::writePdf(pages, pipelined, path).has_value();
            // Answers left unread (a page failed) are skipped by the next request.
            return written;
        }
        if (kind == "PNG" || kind == "BMP" || kind == "JPG" || kind == "JPEG") {
            // One picture per page beside the requested name: "out.png" → "out001.png", "out002.png", ...
            const std::filesystem::path target(path);
            for (int i = 0; i < pages; ++i) {
                auto drawing = svg(i);
                if (!drawing) return false;
                char number[16];
                // Counts from 1 and pads to at least three digits: i = 0 gives "001" and i = 999
                // gives "1000". The buffer holds any int.
                std::snprintf(number, sizeof number, "%03d", i + 1);
                const auto file = target.parent_path() / (target.stem().string() + number + target.extension().string());
                // Stops at the first failure and leaves the pictures already written in place.
                if (!pages::writeImage(*drawing, kind, file)) return false;
            }
            // A document without pages wrote no file, which must not pass for success.
            return pages > 0;
        }
        return false;
    }

    static bool writeBytes(const std::string& path, const std::string& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose stands first so the file is closed after a short write too, and a failed flush
        // counts as a failed save.
        return std::fclose(f) == 0 && ok;
    }

    // "UNICODE" is UTF-16 little-endian with its byte-order mark, "UTF8" UTF-8 with its mark, "TXT" and
    // "TEXT" plain UTF-8.
    static bool writeText(const std::string& path, const std::string& kind, const std::string& utf8) {
        if (kind == "UTF8") return writeBytes(path, "\xEF\xBB\xBF" + utf8);
        if (kind != "UNICODE") return writeBytes(path, utf8);
        std::string out = "\xFF\xFE";
        // Appends one 16-bit unit, low byte first, whatever the byte order of the machine.
        auto unit = [&out](std::uint32_t u) {
            out.push_back(static_cast<char>(u & 0xff));
            out.push_back(static_cast<char>((u >> 8) & 0xff));
        };
        for (std::size_t i = 0; i < utf8.size();) {
            const auto c = static_cast<unsigned char>(utf8[i]);
            // The replacement character and a length of 1 stay in force when the lead byte is
            // invalid or the text ends inside a sequence, so the loop still moves on by a byte. A
            // whole sequence overrides both: EA B0 80 takes the three-byte branch and gives
            // U+AC00, written as 00 AC.
            std::uint32_t cp = 0xFFFD;
            std::size_t len = 1;
            if (c < 0x80) cp = c;
            else if ((c >> 5) == 0x6 && i + 1 < utf8.size()) cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F), len = 2;
            else if ((c >> 4) == 0xE && i + 2 < utf8.size())
                cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F), len = 3;
            else if ((c >> 3) == 0x1E && i + 3 < utf8.size())
                cp = ((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) | ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F),
                len = 4;
            i += len;
            // Code points past 16 bits need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
            // upper ten bits 0x3D give D83D and its lower ten 0x200 give DE00.
            if (cp >= 0x10000) {
                cp -= 0x10000;
                unit(0xD800 + (cp >> 10));
                unit(0xDC00 + (cp & 0x3FF));
            } else {
                unit(cp);
            }
        }
        return writeBytes(path, out);
    }

    // Null once Quit was called; the object itself may live on in the caller's hands.
    std::unique_ptr<Engine> engine_;
    std::shared_ptr<ParameterSets> sets_;
};

Result<Variant> Action::invoke(CallKind kind, std::string_view name, const std::vector<Variant>& args) {
    if (kind != CallKind::Method) return unknownMember(name);
    // The second argument has to be the HSet or another ItemSet. Passing the parameter set itself
    // fails the cast and gives null, as does a missing argument.
    auto setItems = [&]() -> Items* {
        if (args.size() < 2) return nullptr;
        auto set = std::dynamic_pointer_cast<ItemSet>(args[1].object());
        return set ? &set->items() : nullptr;
    };
    // The sets live as long as the engine object, so without this emptying, items of an earlier
    // action would leak into the next one. The answer is true even when no set was passed.
    if (name == "GetDefault") {
        // The action's defaults: a set emptied of earlier items.
        if (Items* items = setItems()) items->clear();
        return Variant(true);
    }
    if (name == "Execute") {
        Items* items = setItems();
        // Without a usable set nothing is run and the answer is false, not an error.
        if (items == nullptr || args.empty()) return Variant(false);
        return owner_->execute(args[0].text(), *items);
    }
    // Running an action by name alone, without a set, has no counterpart here.
    if (name == "Run") return Variant(false);
    return unknownMember(name);
}

}  // namespace

// Accepts three exact names and refuses others before a process is started. Each successful call
// starts an engine of its own, which ends with Quit or when the last pointer to the object goes.
Result<std::shared_ptr<AutomationObject>> createEngineObject(std::string_view progId) {
    if (progId != "HWPFrame.HwpObject" && progId != "Hwp.HwpObject" && progId != "HWPFrame.HwpObject.1")
        return fail("등록되지 않은 자동화 개체: " + std::string(progId));
    auto engine = Engine::start();
    if (!engine) return std::unexpected(engine.error());
    return std::shared_ptr<AutomationObject>(std::make_shared<EngineObject>(std::move(*engine)));
}

}  // namespace mv::hwp
