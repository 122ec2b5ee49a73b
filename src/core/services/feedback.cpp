#include "core/services/feedback.hpp"

#include <re2/re2.h>

#include <algorithm>

#include "core/roster/roster.hpp"
#include "core/startup/app.hpp"
#include "core/startup/log_ring.hpp"
#include "core/store/activity_log.hpp"
#include "platform/shell.hpp"
#include "rpc/op_registry.hpp"
#include "util/base64.hpp"
#include "util/log.hpp"

namespace mv {

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    if (from.empty() || from == to) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Credentials that a log line may carry by accident: bearer tokens, signed web tokens, and values after
// a name such as "token=" or "password":.
std::string maskCredentials(std::string text) {
    static const RE2 bearer(R"((?i)(bearer\s+)[A-Za-z0-9._~+/=-]+)");
    static const RE2 webToken(R"(eyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*)");
    static const RE2 named(
        R"((?i)((?:access_|refresh_|auth_?|api_?)?(?:token|password|passwd|pwd|secret|api_?key))("?\s*[:=]\s*"?)[^\s"'&,;]+)");
    RE2::GlobalReplace(&text, bearer, R"(\1***)");
    RE2::GlobalReplace(&text, webToken, "***");
    RE2::GlobalReplace(&text, named, R"(\1\2***)");
    return text;
}

}  // namespace

void to_json(nlohmann::json& j, const FeedbackData& d) {
    j = nlohmann::json{{"screenshot", d.screenshot}, {"logs", d.logs}};
}

void to_json(nlohmann::json& j, const ErrorReportData& d) {
    j = nlohmann::json{{"logs", d.logs}, {"message", d.message}, {"stack", d.stack}};
}

std::string maskReportLogs(std::string_view logs, const std::vector<std::string>& rosterNames) {
    std::string out = maskActivityDetail(maskCredentials(std::string(logs)));
    // Longer names first, so a name that holds a shorter one is masked whole.
    std::vector<std::string> names = rosterNames;
    std::ranges::sort(names, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const auto& name : names) out = replaceAll(std::move(out), name, maskPersonName(name));
    return out;
}

namespace {

// Every text a report takes off this computer passes here, whichever way it is sent, so the feedback
// screen and the automatic error report always mask alike.
class ReportMask {
public:
    explicit ReportMask(App& app) : names_(getStudentNames(app)) {}
    std::string operator()(std::string_view text) const { return maskReportLogs(text, names_); }

private:
    std::vector<std::string> names_;
};

}  // namespace

Result<std::string> CaptureScreenshot(App& app) {
    if (app.ctx == nullptr) return std::string();
    const std::string jpeg = MV_TRY(app.ctx->captureWindowJpeg());
    if (jpeg.empty()) return std::string();
    return "data:image/jpeg;base64," + base64::encode(jpeg);
}

FeedbackData PrepareFeedbackData(App& app) {
    FeedbackData data;
    if (auto shot = CaptureScreenshot(app)) {
        data.screenshot = std::move(*shot);
    } else {
        // Written before the ring is read, so the report carries it.
        logLine("[Feedback] Screenshot capture failed: {}", shot.error().message);
    }
    data.logs = ReportMask(app)(getRecentLogs());
    return data;
}

ErrorReportData PrepareErrorReport(App& app, std::string_view message, std::string_view stack) {
    const ReportMask mask(app);
    return {.logs = mask(getRecentLogs()), .message = mask(message), .stack = mask(stack)};
}

void registerFeedbackOps(OpRegistry& ops, App& app) {
    ops.add("CaptureScreenshot", [&app] { return CaptureScreenshot(app); });
    ops.add("PrepareFeedbackData", [&app] { return PrepareFeedbackData(app); });
    ops.add("PrepareErrorReport", [&app](std::string message, std::string stack) {
        return PrepareErrorReport(app, message, stack);
    });
}

}  // namespace mv
