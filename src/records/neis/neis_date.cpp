/*
 * Rewrites a date by splitting it at its dots and joining the parts again with month and day
 * padded, so a date already in the final form comes back unchanged.
 */
#include "records/neis/neis_date.hpp"

#include <algorithm>
#include <vector>

#include "util/text.hpp"

namespace mv {

std::string normalizeNeisDate(std::string_view date) {
    std::string dotted(text::trimSpace(date));
    std::ranges::replace(dotted, '-', '.');
    if (dotted.ends_with('.')) dotted.pop_back();

    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = dotted.find('.', start);
        // On the last part `dot` is npos, and substr cuts the oversized count at the end of the
        // text.
        parts.push_back(dotted.substr(start, dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (parts.size() != 3 || parts[0].size() != 4 || parts[1].empty() || parts[2].empty()) return dotted;
    // "2026-3-5" arrives here as 2026, 3, 5 and leaves as "2026.03.05."; longer parts pass as they
    // are.
    for (std::string* part : {&parts[1], &parts[2]})
        if (part->size() == 1) part->insert(part->begin(), '0');
    return parts[0] + '.' + parts[1] + '.' + parts[2] + '.';
}

}  // namespace mv
