#include "ai/pseudonymize.hpp"

#include <cstdio>
#include <utility>

#include <re2/re2.h>

#include "core/app.hpp"
#include "core/roster.hpp"
#include "util/sqlite.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

// The same three patterns the improvement log scrubs with.
const RE2& residentNumberPattern() {
    static const RE2 re(R"(\b\d{6}[-\s]?[1-4]\d{6}\b)");
    return re;
}
const RE2& emailPattern() {
    static const RE2 re(R"([a-zA-Z0-9._%+\-]+@[a-zA-Z0-9.\-]+\.[a-zA-Z]{2,})");
    return re;
}
const RE2& phonePattern() {
    static const RE2 re(R"(01[016789][-\s.]?\d{3,4}[-\s.]?\d{4}|0\d{1,2}[-\s.]?\d{3,4}[-\s.]?\d{4})");
    return re;
}

// Replaces every occurrence of `what`; false when there was none.
bool replaceAll(std::string& text, std::string_view what, std::string_view by) {
    if (what.empty()) return false;
    bool found = false;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size())) {
        text.replace(at, what.size(), by);
        found = true;
    }
    return found;
}

bool anyContains(const std::vector<std::string>& texts, std::string_view what) {
    for (const auto& t : texts) {
        if (t.find(what) != std::string::npos) return true;
    }
    return false;
}

// Longest first. An exchange sort, so names of equal length keep the order it produces from the input
// (and so the same numbering on every run for the same roster).
std::vector<std::string> longestFirst(std::vector<std::string> names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        for (std::size_t j = i + 1; j < names.size(); ++j) {
            if (text::codePointCount(names[i]) < text::codePointCount(names[j])) std::swap(names[i], names[j]);
        }
    }
    return names;
}

// Masks a fixed-token name (school, teacher) in every text; names of one character are never masked.
void maskFixed(std::vector<std::string>& texts, const std::vector<std::string>& names, std::string_view token) {
    for (const auto& name : longestFirst(names)) {
        const std::string_view trimmed = text::trimSpace(name);
        if (text::codePointCount(trimmed) <= 1) continue;
        for (auto& t : texts) replaceAll(t, trimmed, token);
    }
}

// Length of an unfinished UTF-8 character at the end of `s` (0 when the last character is whole).
std::size_t unfinishedUtf8Tail(std::string_view s) {
    const std::size_t n = s.size();
    for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
        std::size_t need = 1;
        if ((c & 0xE0) == 0xC0) need = 2;
        else if ((c & 0xF0) == 0xE0) need = 3;
        else if ((c & 0xF8) == 0xF0) need = 4;
        return need > back ? back : 0;
    }
    return 0;
}

}  // namespace

std::vector<std::string> pseudonymizeAll(const std::vector<std::string>& texts, const PersonalData& data,
                                         TokenMap& tokens, bool& leaked) {
    std::vector<std::string> out = texts;
    const auto names = longestFirst(data.studentNames);
    int counter = static_cast<int>(tokens.size()) + 1;
    for (const auto& name : names) {
        const std::string trimmed(text::trimSpace(name));
        if (text::codePointCount(trimmed) <= 1 || !anyContains(out, trimmed)) continue;
        char token[32];
        std::snprintf(token, sizeof(token), "[학생%d]", counter++);
        for (auto& t : out) replaceAll(t, trimmed, token);
        tokens[token] = trimmed;
    }
    maskFixed(out, data.schoolNames, "[학교]");
    maskFixed(out, data.teacherNames, "[교사]");
    for (const auto& phone : data.phones) {
        const std::string_view trimmed = text::trimSpace(phone);
        for (auto& t : out) replaceAll(t, trimmed, "[연락처]");
    }
    for (auto& t : out) {
        RE2::GlobalReplace(&t, residentNumberPattern(), "[주민번호]");
        RE2::GlobalReplace(&t, emailPattern(), "[이메일]");
        RE2::GlobalReplace(&t, phonePattern(), "[연락처]");
    }
    leaked = false;
    for (const auto& name : names) {
        const std::string_view trimmed = text::trimSpace(name);
        if (text::codePointCount(trimmed) > 1 && anyContains(out, trimmed)) leaked = true;
    }
    return out;
}

Pseudonymized pseudonymizeForCloud(std::string_view text, const PersonalData& data) {
    Pseudonymized result;
    auto texts = pseudonymizeAll({std::string(text)}, data, result.tokens, result.leaked);
    result.text = std::move(texts.front());
    return result;
}

std::vector<std::string> getParentPhones(App& app) {
    std::vector<std::string> phones;
    for (const auto& s : readLocalStudents(app, 0, 0)) {
        for (const auto* phone : {&s.parent_phone, &s.parent_phone2}) {
            const std::string_view trimmed = text::trimSpace(*phone);
            if (!trimmed.empty()) phones.emplace_back(trimmed);
        }
    }
    return phones;
}

std::vector<std::string> getAllStudentNames(App& app) {
    std::vector<std::string> names;
    Database* db = app.store();
    if (db == nullptr) return names;
    auto statement = db->prepare("SELECT DISTINCT name FROM local_students WHERE name != ''");
    if (!statement) return names;
    for (;;) {
        const auto row = statement->step();
        if (!row || !*row) break;
        std::string name(text::trimSpace(statement->text(0)));
        if (text::codePointCount(name) >= 2) names.push_back(std::move(name));
    }
    return names;
}

std::string restorePrompt(std::string_view text, const TokenMap& tokens) {
    std::string out(text);
    for (const auto& [token, name] : tokens) {
        for (std::size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + name.size())) {
            out.replace(at, token.size(), name);
        }
    }
    return out;
}

std::string StreamRestorer::Feed(std::string_view piece) {
    constexpr std::size_t kMaxHeld = 30;
    held_.append(piece);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t open = held_.find('[', pos);
        if (open == std::string::npos) break;
        out.append(held_, pos, open - pos);
        const std::size_t close = held_.find(']', open);
        if (close == std::string::npos) {
            if (held_.size() - open <= kMaxHeld) {
                held_.erase(0, open);
                return out;
            }
            out.push_back('[');
            pos = open + 1;
            continue;
        }
        const std::string token = held_.substr(open, close - open + 1);
        const auto it = token.size() > 6 && token.starts_with("[학생") ? tokens_.find(token) : tokens_.end();
        out.append(it != tokens_.end() ? it->second : token);
        pos = close + 1;
    }
    // A character cut by the piece's end waits for its remaining bytes, so no event carries half a
    // character (which is no valid text to send).
    const std::string_view rest = std::string_view(held_).substr(pos);
    const std::size_t cut = unfinishedUtf8Tail(rest);
    out.append(rest.substr(0, rest.size() - cut));
    held_ = std::string(rest.substr(rest.size() - cut));
    return out;
}

std::string StreamRestorer::Flush() { return std::exchange(held_, {}); }

}  // namespace mv
