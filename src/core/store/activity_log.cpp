/*
 * Stores audit entries in SQLite and masks personal data when they are read back. logActivity
 * inserts the values as given, so the table holds them unmasked; GetActivityLog passes the
 * resource id and detail through the masking functions while it builds the JSON. Masking works on
 * UTF-8 code points rather than bytes, so Korean text is not split inside a character. The store
 * pointer is tested on each call, because the store may not be open.
 */
#include "core/store/activity_log.hpp"

#include <re2/re2.h>

#include <vector>

#include <nlohmann/json.hpp>

#include "core/startup/app.hpp"
#include "rpc/op_registry.hpp"
#include "util/log.hpp"
#include "util/sqlite.hpp"

namespace mv {

using Json = nlohmann::json;

namespace {

constexpr const char* kNotInitialized = "local DB uninitialized";
constexpr std::int64_t kDefaultLimit = 200;
constexpr std::int64_t kMaxLimit = 2000;

// The code points of UTF-8 text, each as its bytes; a damaged sequence is cut at the end of the text.
std::vector<std::string_view> codePoints(std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: a Hangul syllable starts with 0xEA to 0xED and takes 3
        // bytes. A stray continuation byte counts as one code point of its own, so the loop still
        // moves forward.
        const std::size_t length = lead < 0x80    ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        out.push_back(s.substr(i, length));
        i += length;
    }
    return out;
}

}  // namespace

std::string maskPersonName(std::string_view name) {
    const auto syllables = codePoints(name);
    // A single code point has nothing to hide without losing the whole name, and an empty name
    // must not reach front() below.
    if (syllables.size() < 2) return std::string(name);
    std::string out(syllables.front());
    if (syllables.size() == 2) return out + "*";
    out.append(syllables.size() - 2, '*');
    return out.append(syllables.back());
}

namespace {

// Every match of `pattern` in `text` replaced by `rewrite(match groups)`.
template <class F> std::string replaceEach(std::string_view text, const RE2& pattern, F rewrite) {
    std::string out;
    re2::StringPiece input(text.data(), text.size());
    // A pattern may have at most three groups: Match fills one entry for each group plus the whole
    // match, and a fourth group would run past this array.
    re2::StringPiece groups[4];  // the whole match and up to three groups
    std::size_t pos = 0;
    while (pos <= text.size() && pattern.Match(input, pos, input.size(), RE2::UNANCHORED, groups,
                                               pattern.NumberOfCapturingGroups() + 1)) {
        // The groups point into the buffer of text, so the pointer difference is the byte offset
        // of the match.
        const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        out.append(text.substr(pos, start - pos));
        out += rewrite(groups);
        pos = start + groups[0].size();
        // An empty match would be found again at the same place for ever, so one byte is copied
        // and skipped. The patterns used below cannot match empty text.
        if (groups[0].empty()) {
            if (pos < text.size()) out += text[pos];
            ++pos;
        }
    }
    if (pos < text.size()) out.append(text.substr(pos));
    return out;
}

}  // namespace

void logActivity(App& app, std::string_view action, std::string_view resourceType,
                 std::string_view resourceId, std::string_view detail) {
    Database* db = app.store();
    if (db == nullptr) return;
    const auto written = db->run(
        "INSERT INTO local_activity_log (action, resource_type, resource_id, detail) VALUES (?, ?, ?, ?)",
        action, resourceType, resourceId, detail);
    // The log line names the action and the error but leaves out the resource id and detail, which
    // are not masked at this point.
    if (!written)
        logLine("[Audit] an activity entry ({}) could not be stored: {}", action, written.error().message);
}

Result<std::string> GetActivityLog(App& app, std::int64_t limit) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitialized);
    // A limit out of range is replaced, not clamped: 5000 reads 200 rows, not 2000.
    if (limit < 1 || limit > kMaxLimit) limit = kDefaultLimit;
    auto rows = db->prepare("SELECT id, action, COALESCE(resource_type, ''), COALESCE(resource_id, ''), "
                            "COALESCE(detail, ''), COALESCE(strftime('%Y-%m-%dT%H:%M:%SZ', created_at), '') "
                            "FROM local_activity_log ORDER BY id DESC LIMIT ?",
                            limit);
    if (!rows) return fail(rows.error().message);
    Json entries = Json::array();
    for (;;) {
        const auto more = rows->step();
        if (!more) return fail(more.error().message);
        if (!*more) break;
        // An entry without an action is left out, yet it has used up one row of the LIMIT, so the
        // result can be shorter than asked for.
        if (rows->isNull(1)) continue;
        entries.push_back(Json{{"id", rows->int64(0)},
                               {"action", rows->text(1)},
                               {"resource_type", rows->text(2)},
                               {"resource_id", maskResourceId(rows->text(3))},
                               {"detail", maskActivityDetail(rows->text(4))},
                               {"created_at", rows->text(5)}});
    }
    // Invalid UTF-8 in a stored value becomes the replacement character; the default handler would
    // throw and the whole log would be unreadable.
    return entries.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Status ClearActivityLog(App& app) {
    Database* db = app.store();
    if (db == nullptr) return fail(kNotInitialized);
    MV_TRY_STATUS(db->run("DELETE FROM local_activity_log"));
    return {};
}

std::string maskResourceId(std::string_view id) {
    if (id.empty()) return {};
    const auto chars = codePoints(id);
    // Short ids get a fixed mask that does not show their length. From five code points on the
    // length stays visible: "12345" gives "12*45".
    if (chars.size() <= 4) return "****";
    std::string out;
    out.append(chars[0]).append(chars[1]);
    out.append(chars.size() - 4, '*');
    out.append(chars[chars.size() - 2]).append(chars.back());
    return out;
}

std::string maskActivityDetail(std::string_view detail) {
    // The separators are optional, so "01012345678" and "010-1234-5678" both become
    // "010-****-5678". The stars break the digit run the pattern needs, so a masked number does
    // not match again.
    static const RE2 mobile(R"((01[0-9])[-. ]?([0-9]{3,4})[-. ]?([0-9]{4}))");
    static const RE2 landline(R"((0[2-8][0-9]?)[-. ]?([0-9]{3,4})[-. ]?([0-9]{4}))");
    static const RE2 email(R"(([A-Za-z0-9._%+-]{1,2})[A-Za-z0-9._%+-]*@([A-Za-z0-9.-]+\.[A-Za-z]{2,}))");
    // A name is recognised only by the word or number before it, and that prefix is kept through
    // group 1. RE2 matches UTF-8 by code point here, so {2,4} counts syllables, not bytes.
    static const RE2 name(R"(([0-9]+번\s|학생\s|교사\s)([가-힣]{2,4}))");

    const auto phone = [](const re2::StringPiece* g) {
        return std::string(g[1].data(), g[1].size()) + "-****-" + std::string(g[3].data(), g[3].size());
    };
    // Each pass works on the result of the one before it, so a detail that holds a phone number,
    // an address and a name has all three masked.
    std::string out = replaceEach(detail, mobile, phone);
    out = replaceEach(out, landline, phone);
    out = replaceEach(out, email, [](const re2::StringPiece* g) {
        return std::string(g[1].data(), g[1].size()) + "***@" + std::string(g[2].data(), g[2].size());
    });
    return replaceEach(out, name, [](const re2::StringPiece* g) {
        return std::string(g[1].data(), g[1].size()) + maskPersonName(std::string_view(g[2].data(), g[2].size()));
    });
}

// The handlers keep a reference to app, which must outlive their use. LogActivity returns nothing,
// so the interface does not learn that an entry was lost.
void registerActivityLogOps(OpRegistry& ops, App& app) {
    ops.add("LogActivity",
            [&app](std::string action, std::string resourceType, std::string resourceId, std::string detail) {
                logActivity(app, action, resourceType, resourceId, detail);
            });
    ops.add("GetActivityLog", [&app](std::int64_t limit) { return GetActivityLog(app, limit); });
    ops.add("ClearActivityLog", [&app] { return ClearActivityLog(app); });
}

}  // namespace mv
