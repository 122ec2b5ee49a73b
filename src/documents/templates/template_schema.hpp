// What a form template is made of: its blanks (fields) with a guessed type, and an editable body of text
// lines and blanks in reading order. Both are stored as JSON by the template library, and their content
// hash tells whether two templates — on this computer or across the school — are the same form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <re2/re2.h>

namespace mv::templates {

struct TemplateField {
    std::string type;  // "text", "date", "checkbox", "number" or "longtext"
    std::string label;
    std::int64_t order = 0;
};

struct TemplateBlock {
    std::string kind;  // "text" or "field"
    std::string text;  // kind "text"
    std::string label;  // kind "field"
    std::string ftype;  // kind "field"
};

// JSON forms as stored ("schema_json", "body_json"); empty block members are left out.
nlohmann::json toJson(const TemplateField& field);
nlohmann::json toJson(const TemplateBlock& block);
nlohmann::json toJson(const std::vector<TemplateField>& fields);
nlohmann::json toJson(const std::vector<TemplateBlock>& blocks);

// Placeholders written into a form: {{…}}, […], <…> or 【…】. One pattern, compiled once.
const RE2& placeholderPattern();

struct Placeholder {
    std::size_t begin = 0;  // byte offsets of the whole match in the searched text
    std::size_t end = 0;
    std::string label;      // the first non-empty capture, trimmed
};

// Every placeholder of `text`, left to right.
std::vector<Placeholder> findPlaceholders(std::string_view text);

// The type a blank's label suggests: a date, a check box, a number, a long text, else a plain text.
std::string guessFieldType(std::string_view label);

// The body of a form: each non-blank line as text blocks and field blocks, then every field that did not
// appear in the text; never empty (one empty text block at least).
std::vector<TemplateBlock> buildInitialBlocks(std::string_view text, const std::vector<TemplateField>& fields);

// The content hash of a template: lower-case hexadecimal SHA-256 of one line per block (or, with no
// block lines, per field), white space collapsed, so spacing differences do not make another template.
std::string computeTemplateHash(std::string_view schemaJson, std::string_view bodyJson);

}  // namespace mv::templates
