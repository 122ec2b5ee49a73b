/*
 * Turns the text of a form into an editable body, and stored templates into a content hash.
 * buildInitialBlocks walks the text line by line, cuts each line at what findPlaceholders returns,
 * and takes a blank's type from the given fields or, failing that, from guessFieldType. The toJson
 * functions write the member names that computeTemplateHash reads back, so a name changed on one
 * side must change on the other. The rules and the pattern are static, built on first use and then
 * only read.
 */
#include "documents/templates/template_schema.hpp"

#include <array>
#include <map>

#include "util/json_read.hpp"
#include "util/password.hpp"
#include "util/text.hpp"

namespace mv::templates {

namespace {

using nlohmann::json;

// A member of a stored object as text; anything else (missing, a number, null) counts as empty.
std::string textMember(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A stored JSON list; text that does not parse, or is not a list, is an empty list.
json storedList(std::string_view text) {
    auto parsed = readJsonOrDiscarded(text);
    if (!parsed.is_array()) return json::array();
    return parsed;
}

struct TypeRule {
    const char* type;
    std::vector<const char*> keywords;
};

// The order is part of the result, since guessFieldType stops at the first rule that matches:
// "활동기간" holds both "기간" and "활동" and becomes a date, and "확인번호" becomes a checkbox, not a number.
// Latin keywords must be in lower case, because they are compared with a lowered label.
const std::array<TypeRule, 4>& typeRules() {
    static const std::array<TypeRule, 4> rules = {{
        {"date", {"날짜", "일자", "기간", "date", "연도", "년월일"}},
        {"checkbox", {"여부", "체크", "확인", "동의", "유무"}},
        {"number", {"수량", "인원", "번호", "금액", "개수", "점수", "학년", "반"}},
        {"longtext", {"내용", "사유", "의견", "설명", "특기", "비고", "소감", "계획", "활동"}},
    }};
    return rules;
}

}  // namespace

json toJson(const TemplateField& field) {
    return json{{"type", field.type}, {"label", field.label}, {"order", field.order}};
}

// Leaving out empty members does not change the hash, as textMember reads a missing member as
// empty text.
json toJson(const TemplateBlock& block) {
    json out{{"kind", block.kind}};
    if (!block.text.empty()) out["text"] = block.text;
    if (!block.label.empty()) out["label"] = block.label;
    if (!block.ftype.empty()) out["ftype"] = block.ftype;
    return out;
}

json toJson(const std::vector<TemplateField>& fields) {
    json out = json::array();
    for (const auto& field : fields) out.push_back(toJson(field));
    return out;
}

json toJson(const std::vector<TemplateBlock>& blocks) {
    json out = json::array();
    for (const auto& block : blocks) out.push_back(toJson(block));
    return out;
}

// Each of the four alternatives has its own capture group, so one match fills just one of them. A
// label cannot contain the character that closes its bracket, and the lazy capture leaves trailing
// spaces to the \s* after it. Another alternative also needs a larger group array in
// findPlaceholders.
const RE2& placeholderPattern() {
    static const RE2 pattern(R"(\{\{\s*([^}]+?)\s*\}\}|\[\s*([^\]]+?)\s*\]|<\s*([^>]+?)\s*>|【\s*([^】]+?)\s*】)");
    return pattern;
}

std::vector<Placeholder> findPlaceholders(std::string_view text) {
    const RE2& pattern = placeholderPattern();
    std::vector<Placeholder> found;
    // Slot 0 is the whole match and slots 1 to 4 are the captures. They are views into the
    // searched text, which is why subtracting pointers gives byte offsets. In "이름: {{name}}" the
    // match begins at 8 (two syllables of three bytes, a colon, a space) and ends at 16.
    std::array<re2::StringPiece, 5> groups;
    std::size_t at = 0;
    while (at <= text.size() &&
           pattern.Match(re2::StringPiece(text.data(), text.size()), at, text.size(), RE2::UNANCHORED, groups.data(),
                         static_cast<int>(groups.size()))) {
        Placeholder placeholder;
        placeholder.begin = static_cast<std::size_t>(groups[0].data() - text.data());
        placeholder.end = placeholder.begin + groups[0].size();
        for (std::size_t g = 1; g < groups.size(); ++g) {
            // Groups of the alternatives that did not match have no data. A capture of spaces
            // alone, as from "[ ]", is not empty here but trims to an empty label.
            if (groups[g].data() == nullptr || groups[g].empty()) continue;
            placeholder.label = std::string(text::trimSpace(std::string_view(groups[g].data(), groups[g].size())));
            break;
        }
        found.push_back(std::move(placeholder));
        // Every alternative needs at least three bytes, so the search always moves on.
        at = found.back().end;
    }
    return found;
}

std::string guessFieldType(std::string_view label) {
    const std::string lowered = text::asciiLower(text::trimSpace(label));
    for (const auto& rule : typeRules())
        for (const char* keyword : rule.keywords)
            if (lowered.find(keyword) != std::string::npos) return rule.type;
    return "text";
}

std::vector<TemplateBlock> buildInitialBlocks(std::string_view text, const std::vector<TemplateField>& fields) {
    // When two fields share a label, emplace keeps the type of the first.
    std::map<std::string, std::string, std::less<>> typeOf;
    for (const auto& field : fields) typeOf.emplace(field.label, field.type);
    const auto fieldBlock = [&typeOf](const std::string& label) {
        const auto known = typeOf.find(label);
        return TemplateBlock{.kind = "field", .label = label,
                             .ftype = known != typeOf.end() ? known->second : guessFieldType(label)};
    };

    std::vector<TemplateBlock> blocks;
    std::map<std::string, bool, std::less<>> placed;
    if (!text::isBlank(text)) {
        std::size_t start = 0;
        // The last line sets start to size + 1, which ends the loop. A newline at the very end
        // leaves start equal to size, giving one more empty line that is skipped as blank.
        while (start <= text.size()) {
            const std::size_t newline = text.find('\n', start);
            std::string_view line = text.substr(start, newline == std::string_view::npos ? text.npos : newline - start);
            start = newline == std::string_view::npos ? text.size() + 1 : newline + 1;
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (text::isBlank(line)) continue;

            const auto matches = findPlaceholders(line);
            if (matches.empty()) {
                blocks.push_back({.kind = "text", .text = std::string(line)});
                continue;
            }
            // "이름: {{name}} 님" becomes the text "이름: ", the field "name" and the text " 님". Text
            // keeps its outer spaces, but a piece that is only white space, such as a gap between
            // two blanks, makes no block.
            std::size_t from = 0;
            for (const auto& match : matches) {
                const std::string_view before = line.substr(from, match.begin - from);
                if (!text::isBlank(before)) blocks.push_back({.kind = "text", .text = std::string(before)});
                blocks.push_back(fieldBlock(match.label));
                // A label met twice gets a field block each time; this record only keeps it from
                // being added again after the text.
                placed[match.label] = true;
                from = match.end;
            }
            const std::string_view rest = line.substr(from);
            if (!text::isBlank(rest)) blocks.push_back({.kind = "text", .text = std::string(rest)});
        }
    }
    for (const auto& field : fields)
        if (!placed.contains(field.label)) blocks.push_back({.kind = "field", .label = field.label, .ftype = field.type});
    if (blocks.empty()) blocks.push_back({.kind = "text"});
    return blocks;
}

// The prefixes F, T and S keep a blank and a text line with the same words apart. A field block
// with ftype "date" and label "Birth  day" adds the line "F|date|Birth day". Block order counts.
// Hashes are stored and compared later, so a change to this line format would stop new hashes from
// matching the old ones.
std::string computeTemplateHash(std::string_view schemaJson, std::string_view bodyJson) {
    std::string canonical;
    for (const auto& block : storedList(bodyJson)) {
        if (textMember(block, "kind") == "field") {
            canonical += "F|" + std::string(text::trimSpace(textMember(block, "ftype"))) + "|" +
                         text::collapseSpace(textMember(block, "label")) + "\n";
        } else if (const std::string content = text::collapseSpace(textMember(block, "text")); !content.empty()) {
            canonical += "T|" + content + "\n";
        }
    }
    // The fields count only when the body gives no line at all, as with the single empty text
    // block that buildInitialBlocks falls back to.
    if (canonical.empty()) {
        for (const auto& field : storedList(schemaJson))
            canonical += "S|" + std::string(text::trimSpace(textMember(field, "type"))) + "|" +
                         text::collapseSpace(textMember(field, "label")) + "\n";
    }
    return password::sha256Hex(canonical);
}

}  // namespace mv::templates
