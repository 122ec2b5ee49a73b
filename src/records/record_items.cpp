/*
 * Turns a record item into its one NEIS line, with `joinNonEmpty` building the bracketed list for
 * the general case.
 */
#include "records/record_items.hpp"

#include <array>

#include "util/text.hpp"

namespace mv {

std::string joinNonEmpty(std::span<const std::string_view> texts, std::string_view separator) {
    std::string out;
    for (const std::string_view text : texts) {
        const std::string_view trimmed = text::trimSpace(text);
        if (trimmed.empty()) continue;
        // Testing `out` rather than the index avoids a leading separator: "", "a", " ", "b" gives
        // "a, b".
        if (!out.empty()) out += separator;
        out += trimmed;
    }
    return out;
}

std::string formatRecordItem(const RecordItem& item) {
    const std::string_view f1 = text::trimSpace(item.f1);
    const std::string_view f2 = text::trimSpace(item.f2);
    const std::string_view f3 = text::trimSpace(item.f3);
    if (f1.empty()) return {};

    std::string line(f1);
    if (item.item_type == "reading") {
        if (!f2.empty()) ((line += '(') += f2) += ')';
        return line;
    }
    if (item.item_type == "volunteer") {
        if (!f2.empty()) (line += ' ') += f2;
        if (!f3.empty()) ((line += " (") += f3) += ')';
        return line;
    }
    // f4 goes in untrimmed because `joinNonEmpty` trims it. With f1 "A", f2 "B", f3 empty and f4 "
    // C ", the line is "A(B, C)".
    const std::array<std::string_view, 3> details{f2, f3, item.f4};
    const std::string joined = joinNonEmpty(details, ", ");
    if (!joined.empty()) ((line += '(') += joined) += ')';
    return line;
}

}  // namespace mv
