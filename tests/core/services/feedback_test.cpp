// Feedback reports: the window's picture and the recent log lines, masked before they are shown or sent.
#include "core/services/feedback.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/startup/log_ring.hpp"
#include "core/store/store_fixture.hpp"
#include "platform/headless_shell.hpp"
#include "rpc/event_hub.hpp"
#include "rpc/op_registry.hpp"
#include "util/base64.hpp"
#include "util/log.hpp"

namespace mv {
namespace {

using test::StoreTest;

// A window whose picture is scripted: some bytes, or a failure.
class PictureShell final : public platform::Shell {
public:
    void emit(std::string_view, const nlohmann::json&) override {}
    void showWindow() override {}
    void hideWindow() override {}
    void setAlwaysOnTop(bool) override {}
    void quit() override {}
    std::optional<std::string> openFileDialog(const platform::FileDialogOptions&) override { return {}; }
    std::optional<std::string> saveFileDialog(const platform::FileDialogOptions&) override { return {}; }
    Result<std::string> clipboardText() override { return std::string(); }
    Status setClipboardText(std::string_view) override { return {}; }
    Status openWithDefault(std::string_view) override { return {}; }
    // Returns a copy of whatever the test put into picture, be it bytes or an error.
    Result<std::string> captureWindowJpeg() override { return picture; }

    // Starts as a successful but empty picture; a test assigns bytes or a failure before it
    // captures.
    Result<std::string> picture = std::string();
};

TEST(ReportMasking, MasksRosterNamesContactsAndCredentials) {
    // The last name has a single syllable, which is also a common word; masking it would damage
    // ordinary text, so it has to be passed over.
    const std::vector<std::string> roster = {"홍길동", "김하늘", "남궁민수", "이"};
    struct Case {
        const char* line;
        const char* shown;
    };
    // A name keeps its first and last syllable, so three syllables show one star and four show
    // two. A name outside the roster is masked when it follows a student number, as after 3번. The
    // middle group of a phone number becomes four stars even when it had three digits. A mail
    // address keeps two characters, and a token ends at the ampersand, so grade=3 survives. Dates
    // must not be taken for phone numbers.
    const Case cases[] = {
        {"[Roster] 홍길동 saved", "[Roster] 홍*동 saved"},
        {"김하늘,김하늘의 상담", "김*늘,김*늘의 상담"},
        {"남궁민수 and 3번 박가람", "남**수 and 3번 박*람"},
        {"parent 010-1234-5678, home 02-345-6789", "parent 010-****-5678, home 02-****-6789"},
        {"mail kim.maro@school.kr", "mail ki***@school.kr"},
        {"Authorization: Bearer abc.DEF-123_x", "Authorization: Bearer ***"},
        {"token=s3cr3t&grade=3", "token=***&grade=3"},
        {R"({"password":"maro-pass-2026","name":"x"})", R"({"password":"***","name":"x"})"},
        {"auth_token: eyWuuKaoJkTMEjF1JxO8.eyJzdWIiOiIxIn0.sig", "auth_token: ***"},
        {"jwt eyWuuKaoJkTMEjF1JxO8.eyJzdWIiOiIxIn0.abcDEF in body", "jwt *** in body"},
        {"이 학생 is one syllable: kept", "이 학생 is one syllable: kept"},
        {"nothing personal here 2026/03/05 12:00:00", "nothing personal here 2026/03/05 12:00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(maskReportLogs(c.line, roster), c.shown);
    }
}

class Feedback : public StoreTest {};

TEST_F(Feedback, ReportBodyFromARingHoldingAStudentsNameAndPhoneIsMasked) {
    // Puts the name on the roster in the store, which is where the masking in PrepareFeedbackData
    // gets its names from.
    addStudent("s-1", "홍길동", "010-9876-5432");
    // Must come before logLine, or the line would not reach the ring that the report reads.
    installLogRing();
    logLine("[Test] saved 홍길동 (parent 010-9876-5432) with Bearer tok-123456");
    const FeedbackData data = PrepareFeedbackData(app);
    EXPECT_EQ(data.screenshot, "") << "no window";
    EXPECT_NE(data.logs.find("[Test] saved 홍*동 (parent 010-****-5432) with Bearer ***\n"), std::string::npos)
        << data.logs;
    // Looks for the raw values anywhere in the report, so a second, unmasked copy in another line
    // would fail too. 9876 is the hidden middle of the phone number.
    for (const char* secret : {"홍길동", "9876", "tok-123456"})
        EXPECT_EQ(data.logs.find(secret), std::string::npos) << secret;
    EXPECT_NE(getRecentLogs().find("홍길동"), std::string::npos) << "the ring itself keeps its lines";
}

TEST_F(Feedback, ErrorReportMasksLogMessageAndStackAsTheFeedbackScreenDoes) {
    addStudent("s-1", "홍길동", "010-9876-5432");
    installLogRing();
    logLine("[Test] 홍길동 kim.maro@school.kr 010-9876-5432 Authorization: Bearer tok-123456");
    OpRegistry ops;
    registerFeedbackOps(ops, app);
    // The arguments are the message and the stack, in that order. Both come from the page and not
    // from the ring, so they need their own masking; the name is caught even inside a file name,
    // as in 홍*동.js.
    const auto report = ops.invoke(
        "PrepareErrorReport",
        Json::array({"저장 실패: 홍길동 (010-9876-5432)", "Error: token=abc123\n    at save (홍길동.js:1)"}));
    ASSERT_TRUE(report) << report.error().message;
    EXPECT_EQ(report->at("message"), "저장 실패: 홍*동 (010-****-5432)");
    EXPECT_EQ(report->at("stack"), "Error: token=***\n    at save (홍*동.js:1)");
    const std::string logs = report->at("logs");
    EXPECT_NE(logs.find("[Test] 홍*동 ki***@school.kr 010-****-5432 Authorization: Bearer ***\n"), std::string::npos)
        << logs;
    // Holds only while nothing is logged between the two calls, since both read the same ring.
    EXPECT_EQ(logs, PrepareFeedbackData(app).logs) << "one masking for both kinds of report";
}

TEST_F(Feedback, HeadlessWindowGivesAnEmptyScreenshotWithoutAnError) {
    EventHub events;
    platform::HeadlessShell headless(events, {});
    // app keeps just a pointer, so the shell has to live through the calls below.
    app.ctx = &headless;
    const auto shot = CaptureScreenshot(app);
    ASSERT_TRUE(shot) << shot.error().message;
    // Having no picture is a success with an empty string. A failure would be logged, and the
    // search for "Screenshot capture failed" at the end makes sure that it isn't.
    EXPECT_EQ(*shot, "");

    installLogRing();
    OpRegistry ops;
    registerFeedbackOps(ops, app);
    const auto data = ops.invoke("PrepareFeedbackData", Json::array());
    ASSERT_TRUE(data) << data.error().message;
    EXPECT_EQ(data->at("screenshot"), "");
    EXPECT_EQ(data->at("logs").get<std::string>().find("Screenshot capture failed"), std::string::npos);
}

TEST_F(Feedback, PictureBecomesAJpegDataUrlAndAFailureIsLoggedIntoTheReport) {
    PictureShell shell;
    app.ctx = &shell;
    shell.picture = std::string("\xFF\xD8\xFF\xE0 jpeg bytes \xFF\xD9", 16);
    const auto shot = CaptureScreenshot(app);
    ASSERT_TRUE(shot);
    const std::string prefix = "data:image/jpeg;base64,";
    // Stops here if the prefix is missing, since the substr below cuts off exactly that many
    // characters.
    ASSERT_TRUE(shot->starts_with(prefix)) << *shot;
    EXPECT_EQ(base64::decode(shot->substr(prefix.size())), shell.picture.value());

    shell.picture = fail("the window is hidden");
    installLogRing();
    const FeedbackData data = PrepareFeedbackData(app);
    EXPECT_EQ(data.screenshot, "");
    // The capture has to run before the logs are collected, or its failure would be missing from
    // the very report it belongs to. Being the last line, it is also the newest entry in the ring.
    EXPECT_TRUE(data.logs.ends_with("[Feedback] Screenshot capture failed: the window is hidden\n")) << data.logs;
}

}  // namespace
}  // namespace mv
