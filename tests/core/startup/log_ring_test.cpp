/*
 * Checks that the log ring keeps only its newest writes, in order, and that the default logger
 * reaches it with a dated line.
 */
#include <gtest/gtest.h>

#include "core/startup/log_ring.hpp"
#include "util/log.hpp"

namespace mv {
namespace {

TEST(LogRing, KeepsTheLast200WritesInOrder) {
    RingBufferWriter ring(nullptr);
    for (int i = 1; i <= 250; ++i) ring.write("line " + std::to_string(i) + "\n");
    const std::string text = ring.recent();
    EXPECT_EQ(text.find("line 50\n"), std::string::npos);
    EXPECT_EQ(text.rfind("line 51\n", 0), 0u);
    EXPECT_TRUE(text.ends_with("line 250\n"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
}

TEST(LogRing, DefaultLoggerWritesDatedLinesIntoTheRing) {
    installLogRing();
    logLine("[Test] ring marker {}", 42);
    const std::string text = getRecentLogs();
    const auto pos = text.find("[Test] ring marker 42\n");
    ASSERT_NE(pos, std::string::npos);
    // "YYYY/MM/DD HH:MM:SS " comes before the message.
    const auto lineStart = text.rfind('\n', pos) == std::string::npos ? 0 : text.rfind('\n', pos) + 1;
    // Ten characters of date, a space, eight of time and another space make 20.
    EXPECT_EQ(pos - lineStart, 20u);
    EXPECT_EQ(text[lineStart + 4], '/');
}

}  // namespace
}  // namespace mv
