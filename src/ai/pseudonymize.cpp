#include "ai/pseudonymize.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include <re2/re2.h>

#include "core/startup/app.hpp"
#include "core/roster/roster.hpp"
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

// Phone numbers as they are typed: ASCII or full-width digits; blanks, dots, slashes or any of the
// hyphens and dashes between the groups; a leading "+82" (with or without the trunk 0, also "+82 (0)")
// or an area code in brackets such as "(031)".
const RE2& phonePattern() {
    static const std::string digit = R"([0-9\x{FF10}-\x{FF19}])";
    static const std::string zero = R"([0\x{FF10}])";
    static const std::string sep = R"([-\s./\x{2010}-\x{2015}\x{2212})"
                                   R"(\x{FE63}\x{FF0D}\x{FF0E}\x{FF0F}\x{3000}]?)";
    static const std::string open = R"([(\x{FF08}])";
    static const std::string close = R"([)\x{FF09}])";
    static const std::string tail = sep + digit + "{3,4}" + sep + digit + "{4}";
    static const RE2 re(
        // +82, then the number without (or with) its trunk 0
        R"([+\x{FF0B}][8\x{FF18}][2\x{FF12}])" + sep + "(?:" + open + zero + close + sep + ")?" + zero + "?" +
        digit + "{1,2}" + tail +
        // (0xx) area code
        "|" + open + zero + digit + "{1,2}" + close + tail +
        // mobile and landline numbers as before
        "|" + zero + R"([1\x{FF11}][016789\x{FF10}\x{FF11}\x{FF16}-\x{FF19}])" + tail +
        "|" + zero + digit + "{1,2}" + tail);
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

// The code point of valid UTF-8 starting at `s[i]` and its length in bytes.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[k])); };
    const char32_t c = b(i);
    if (c < 0x80) return {c, 1};
    if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) return {((c & 0x1F) << 6) | (b(i + 1) & 0x3F), 2};
    if ((c & 0xF0) == 0xE0 && i + 2 < s.size())
        return {((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F), 3};
    if ((c & 0xF8) == 0xF0 && i + 3 < s.size())
        return {((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                    (b(i + 3) & 0x3F),
                4};
    return {c, 1};
}

bool isHangulSyllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// True when the character that ends at `s[end - 1]` is a Hangul syllable.
bool hangulBefore(std::string_view s, std::size_t end) {
    std::size_t start = end;
    while (start > 0 && (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return false;
    return isHangulSyllable(decodeAt(s, start - 1).first);
}

// The particles that follow a name in a sentence ("지후가", "서연이는", "지후에게도"), each possibly after
// the euphonic "이" that names ending in a consonant take.
constexpr std::string_view kParticles[] = {
    "이", "가", "은", "는", "을", "를", "의", "도", "만", "와", "과", "랑", "이랑", "하고",
    "에", "에게", "에게서", "한테", "한테서", "께", "께서", "에서", "로", "으로", "처럼", "보다",
    "까지", "부터", "아", "야", "여", "이여", "나", "이나", "며", "이며", "든", "이든", "요", "이요",
    "마저", "조차", "라고", "이라고", "라는", "이라는"};

// True when `run` is nothing or a chain of at most three particles.
bool particleChain(std::string_view run, int depth = 0) {
    if (run.empty()) return true;
    if (depth == 3) return false;
    for (const std::string_view particle : kParticles) {
        if (run.starts_with(particle) && particleChain(run.substr(particle.size()), depth + 1)) return true;
    }
    return false;
}

// Replaces the occurrences of a given name that stand alone or before particles: not inside a longer
// Hangul word, so "지후" is masked in "지후가 왔다" and "지후 학생" but not in "지후추".
bool replaceGivenName(std::string& text, std::string_view name, std::string_view token) {
    bool found = false;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        if (hangulBefore(text, at)) continue;
        std::size_t end = at + name.size();
        while (end < text.size()) {
            const auto [c, length] = decodeAt(text, end);
            if (!isHangulSyllable(c)) break;
            end += length;
        }
        if (!particleChain(std::string_view(text).substr(at + name.size(), end - at - name.size()))) continue;
        text.replace(at, name.size(), token);
        found = true;
        at += token.size() - 1;
    }
    return found;
}

// The given names of the roster: a name of three syllables or more without its first one (the family
// name), longest first.
std::vector<std::string> givenNames(const std::vector<std::string>& fullNames) {
    std::vector<std::string> out;
    for (const auto& name : fullNames) {
        if (text::codePointCount(name) < 3) continue;
        std::string given = name.substr(decodeAt(name, 0).second);
        if (std::ranges::find(out, given) == out.end()) out.push_back(std::move(given));
    }
    return longestFirst(std::move(out));
}

std::vector<std::string> normalized(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& name : names) out.emplace_back(text::trimSpace(text::nfcWithoutZeroWidth(name)));
    return out;
}

std::string nextStudentToken(int& counter) {
    char token[32];
    std::snprintf(token, sizeof(token), "[학생%d]", counter++);
    return token;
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
    // Decomposed Hangul or a zero-width character inside a name would hide it from every comparison.
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const auto& t : texts) out.push_back(text::nfcWithoutZeroWidth(t));
    const auto names = longestFirst(normalized(data.studentNames));
    int counter = static_cast<int>(tokens.size()) + 1;
    for (const auto& name : names) {
        if (text::codePointCount(name) <= 1 || !anyContains(out, name)) continue;
        const std::string token = nextStudentToken(counter);
        for (auto& t : out) replaceAll(t, name, token);
        tokens[token] = name;
    }
    // Teachers write a student by the given name alone as often as by the full one.
    for (const auto& given : givenNames(names)) {
        const std::string token = nextStudentToken(counter);
        bool found = false;
        for (auto& t : out) found = replaceGivenName(t, given, token) || found;
        if (found) tokens[token] = given;
        else --counter;
    }
    maskFixed(out, normalized(data.schoolNames), "[학교]");
    maskFixed(out, normalized(data.teacherNames), "[교사]");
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
        if (text::codePointCount(name) > 1 && anyContains(out, name)) leaked = true;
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
