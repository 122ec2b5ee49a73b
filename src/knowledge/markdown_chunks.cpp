#include "knowledge/markdown_chunks.hpp"

#include <re2/re2.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "knowledge/text_units.hpp"
#include "util/password.hpp"

namespace mv::knowledge {

namespace {

struct section {
    std::string heading;
    std::string body;
};

// A table's separator row; a horizontal rule of dashes matches as well and goes with it.
const RE2& separatorRow() {
    static const RE2 pattern(R"(^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)*\|?\s*$)");
    return pattern;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// The heading text after `marker` ("# ", "## " or "### ") when the line is such a heading. A marker with
// nothing after it is no heading: an empty part would only put a dangling " > " into every path below it.
std::optional<std::string> headingAfter(std::string_view line, std::string_view marker) {
    if (!line.starts_with(marker)) return std::nullopt;
    const std::string_view text = trimSpaces(line.substr(marker.size()));
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::vector<section> splitSections(std::string_view markdown, std::string_view startHeading) {
    const std::string cleaned = cleanMarkdownTablesForIndex(markdown);
    std::vector<section> sections;
    std::string path(startHeading);
    // At most two entries: a "### " heading never enters it, so a later one under the same parents
    // replaces the last part of the path instead of nesting deeper.
    std::vector<std::string> stack;
    std::vector<std::string_view> buffer;

    const auto flush = [&] {
        std::string body;
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            if (i > 0) body += '\n';
            body += buffer[i];
        }
        buffer.clear();
        const std::string_view trimmed = trimSpaces(body);
        if (!trimmed.empty()) sections.push_back({path, std::string(trimmed)});
    };

    for (const std::string_view line : splitAt(cleaned, '\n')) {
        if (auto h3 = headingAfter(line, "### ")) {
            flush();
            std::vector<std::string> parts(
                stack.begin(),
                stack.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(stack.size(), 2)));
            parts.push_back(std::move(*h3));
            path = join(parts, " > ");
        } else if (auto h2 = headingAfter(line, "## ")) {
            flush();
            // Without a "# " heading above, the first "## " heading takes the first place and the later
            // ones are shown below it.
            if (stack.empty())
                stack.push_back(std::move(*h2));
            else if (stack.size() == 1)
                stack.push_back(std::move(*h2));
            else
                stack[1] = std::move(*h2);
            path = join(stack, " > ");
        } else if (auto h1 = headingAfter(line, "# ")) {
            flush();
            stack.assign(1, std::move(*h1));
            path = stack.front();
        } else {
            buffer.push_back(line);
        }
    }
    flush();
    return sections;
}

}  // namespace

std::string cleanMarkdownTablesForIndex(std::string_view markdown) {
    std::string out;
    bool first = true;
    const auto keep = [&](std::string_view line) {
        if (!first) out += '\n';
        out += line;
        first = false;
    };
    for (const std::string_view line : splitAt(markdown, '\n')) {
        const std::string_view trimmed = trimSpaces(line);
        if (RE2::FullMatch(re2::StringPiece(trimmed.data(), trimmed.size()), separatorRow())) continue;
        if (trimmed.find('|') == std::string_view::npos) {
            keep(line);
            continue;
        }
        std::string row;
        for (const std::string_view cell : splitAt(trimmed, '|')) {
            const std::string_view text = trimSpaces(cell);
            if (text.empty()) continue;
            if (!row.empty()) row += "  ";
            row += text;
        }
        if (!row.empty()) keep(row);
    }
    return out;
}

std::vector<chunkResult> splitMarkdownChunks(std::string_view markdown, std::string_view startHeading,
                                             std::size_t maxChars, std::size_t overlapChars) {
    std::vector<chunkResult> chunks;
    int counter = 0;
    for (const section& sec : splitSections(markdown, startHeading)) {
        const std::size_t bodyChars = countCodePoints(sec.body);
        if (bodyChars < kChunkMinChars) continue;
        const std::string headingLine = "[" + sec.heading + "]\n";
        const auto emit = [&](std::string_view display) {
            const std::string_view trimmed = trimSpaces(display);
            chunks.push_back(
                {headingLine + std::string(trimmed), std::string(trimmed), sec.heading, counter++});
        };
        if (bodyChars <= maxChars) {
            emit(sec.body);
            continue;
        }

        // Lines are never split: a single line longer than the maximum becomes one long chunk, and a piece
        // shorter than the minimum keeps growing past the maximum rather than being cut off.
        std::string current;
        std::size_t currentChars = 0;
        std::string carried;
        for (const std::string_view rawLine : splitAt(sec.body, '\n')) {
            const std::string_view line = trimSpaces(rawLine);
            if (line.empty()) continue;
            const std::size_t lineChars = countCodePoints(line);
            if (currentChars >= kChunkMinChars && currentChars + lineChars > maxChars) {
                emit(carried + current);
                carried = std::string(lastCodePoints(current, overlapChars));
                current = std::string(line);
                currentChars = lineChars;
            } else {
                if (!current.empty()) {
                    current += ' ';
                    ++currentChars;
                }
                current += line;
                currentChars += lineChars;
            }
        }
        if (countCodePoints(trimSpaces(current)) >= kChunkMinChars) emit(carried + current);
    }
    return chunks;
}

std::string simpleHash(std::string_view text) {
    std::uint32_t h = 0;
    const std::size_t n = std::min<std::size_t>(text.size(), 3000);
    for (std::size_t i = 0; i < n; ++i) h = h * 31u + static_cast<unsigned char>(text[i]);
    char digits[9];
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(h));
    return digits;
}

std::string documentHash(std::string_view text) { return password::sha256Hex(text); }

}  // namespace mv::knowledge
