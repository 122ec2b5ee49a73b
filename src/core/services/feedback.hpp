// Problem reports from inside the program: a picture of the window and the recent log lines, with the
// personal data in those lines masked before the teacher sees them or they leave the computer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

class App;
class OpRegistry;

struct FeedbackData {
    std::string screenshot;  // "data:image/jpeg;base64,…", or empty
    std::string logs;
};

void to_json(nlohmann::json& j, const FeedbackData& d);

// What the interface's automatic error report carries off the computer, each text masked.
struct ErrorReportData {
    std::string logs;
    std::string message;
    std::string stack;
};

void to_json(nlohmann::json& j, const ErrorReportData& d);

// The window as a "data:image/jpeg;base64," URL; empty (not an error) when there is no window, as in a
// headless run.
Result<std::string> CaptureScreenshot(App& app);

// The screenshot (empty when it fails, which is logged first) and the log ring's lines, masked. Never fails.
FeedbackData PrepareFeedbackData(App& app);

// The automatic error report's log (the ring, as `GetRecentLogs` gives it), message and stack, masked by
// the same rule and roster as `PrepareFeedbackData`'s log. Never fails.
ErrorReportData PrepareErrorReport(App& app, std::string_view message, std::string_view stack);

// Log text as a report may carry it: tokens, keys and passwords after their names, phone numbers,
// e-mail addresses, names after "N번 ", "학생 " and "교사 ", and every name of `rosterNames` wherever it
// stands, masked the way the activity log masks them.
std::string maskReportLogs(std::string_view logs, const std::vector<std::string>& rosterNames);

// CaptureScreenshot, PrepareFeedbackData and PrepareErrorReport.
void registerFeedbackOps(OpRegistry& ops, App& app);

}  // namespace mv
