#include <gtest/gtest.h>

#include <fstream>

#include "core/services/autostart.hpp"
#include "platform/autostart.hpp"
#include "support/temp_home.hpp"

namespace mv {
namespace {

TEST(Autostart, ExecValueKeepsAnyPathOneArgument) {
    struct Case {
        const char* path;
        std::optional<std::string> exec;
    };
    const Case cases[] = {
        {"/opt/marovinta/marovinta", R"("/opt/marovinta/marovinta")"},
        {"/home/교사/my apps/marovinta", R"("/home/교사/my apps/marovinta")"},
        // "$" and quotes are escaped for the Exec rules, then backslashes doubled for the file format.
        {"/tmp/$(rm -rf ~)/a\"b", R"("/tmp/\\$(rm -rf ~)/a\\"b")"},
        {"/tmp/100%/x", R"("/tmp/100%%/x")"},
        {"/tmp/a\nb", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(platform::autostartExecValue(c.path), c.exec);
    }
}

TEST(Autostart, RegistersOnceAndRewritesAfterAMove) {
    test::TempHome home;
    const auto entry = home.config() / "autostart" / "MarovintaTeacher.desktop";

    registerStartAtLogin();
    ASSERT_TRUE(std::filesystem::exists(entry));
    const auto self = platform::autostartExecValue(std::filesystem::canonical("/proc/self/exe"));
    EXPECT_EQ(platform::autostartCommand(kStartAtLoginName), self);

    // Unchanged path: the entry is left as it is (its time stamp stays).
    const auto stamp = std::filesystem::last_write_time(entry);
    registerStartAtLogin();
    EXPECT_EQ(std::filesystem::last_write_time(entry), stamp);

    // The program moved: the next start points the entry at the new place.
    ASSERT_TRUE(platform::setAutostartProgram(kStartAtLoginName, "/old/place/marovinta").has_value());
    registerStartAtLogin();
    EXPECT_EQ(platform::autostartCommand(kStartAtLoginName), self);
}

}  // namespace
}  // namespace mv
