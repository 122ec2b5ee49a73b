/*
 * Turns one student's absence rows of a school year into a single line of text and hands that line
 * to the drafts buffer. The rows pass through one loop that adds up days and gathers reasons per
 * kind, then a second loop that writes the kinds out. Nothing is kept between calls, and the text
 * is built in full before staging starts, so a refused draft still leaves the caller with it.
 */
#include "records/attendance/attendance_remark.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "core/startup/app.hpp"
#include "records/neis/neis_drafts.hpp"
#include "util/text.hpp"

namespace mv {

namespace {

constexpr const char* kFullAttendance = "개근";

struct KindTotal {
    double days = 0;
    std::vector<std::string> reasons;
};

}  // namespace

// The range test comes before the cast because converting a double that long long cannot hold is
// undefined; infinity and NaN fail isfinite and go on to to_chars.
std::string formatDays(double days) {
    // Beyond ±2^53 every double is whole; those and the rest go through the shortest fixed form.
    if (std::isfinite(days) && days == std::trunc(days) && std::fabs(days) < 9007199254740992.0)
        return std::to_string(static_cast<long long>(days));
    // Room for any finite double in fixed form: the largest takes 309 digits, the smallest
    // fractions about 330 characters.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, days, std::chars_format::fixed);
    if (error != std::errc()) return std::to_string(days);
    return std::string(buffer, end);
}

std::vector<std::string> dedupeStrings(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    std::set<std::string, std::less<>> seen;
    for (const auto& entry : texts) {
        const std::string_view trimmed = text::trimSpace(entry);
        if (trimmed.empty() || seen.contains(trimmed)) continue;
        seen.emplace(trimmed);
        out.emplace_back(trimmed);
    }
    return out;
}

std::string buildAttendanceRemark(const std::vector<AttendanceRecord>& rows) {
    // The map sorts by kind, so this list keeps the order of first appearance. Two rows of "질병결석"
    // with 1.5 and 0 days, both with the reason "독감", give "질병결석 2.5일(독감)".
    std::vector<std::string> kinds;
    std::map<std::string, KindTotal, std::less<>> totals;
    for (const auto& row : rows) {
        const std::string_view kind = text::trimSpace(row.absence_type);
        if (kind.empty()) continue;
        auto found = totals.find(kind);
        if (found == totals.end()) {
            kinds.emplace_back(kind);
            found = totals.emplace(std::string(kind), KindTotal{}).first;
        }
        found->second.days += row.counted_days == 0 ? 1.0 : row.counted_days;
        const std::string_view reason = text::trimSpace(row.remark);
        if (!reason.empty()) found->second.reasons.emplace_back(reason);
    }
    if (kinds.empty()) return kFullAttendance;

    std::string remark;
    for (const auto& kind : kinds) {
        const KindTotal& total = totals.find(kind)->second;
        if (!remark.empty()) remark += ", ";
        remark += kind + " " + formatDays(total.days) + "일";
        const auto reasons = dedupeStrings(total.reasons);
        if (reasons.empty()) continue;
        remark += "(";
        for (std::size_t i = 0; i < reasons.size(); ++i) remark += (i == 0 ? "" : ", ") + reasons[i];
        remark += ")";
    }
    return remark;
}

std::string BuildAttendanceRemark(App& app, std::string_view studentId, int year) {
    // The student's rows of the year in stored order, as the whole year's list would hold them.
    return buildAttendanceRemark(schoolYearRows(app, year, studentId));
}

StagedRemark GenerateAndStageAttendanceRemark(App& app, std::string_view studentId, int year) {
    StagedRemark out{.remark = BuildAttendanceRemark(app, studentId, year), .staged = {}};
    out.staged = SaveNeisDraft(app, studentId, "attendance", "", out.remark);
    return out;
}

}  // namespace mv
