/*
 * Checks how .env text becomes a map of names and values, and that a file which can't be read
 * gives an error and not an empty map.
 */
#include <gtest/gtest.h>

#include "core/startup/dotenv.hpp"

namespace mv {
namespace {

TEST(DotEnv, ParsesTheUsualForms) {
    const auto vars = parseDotEnv(
        "# comment\n"
        "\n"
        "NEIS_API_KEY=abc123\n"
        "export ADMIN_WEB_BASE_URL = https://admin.example \n"
        "QUOTED=\"a b\\n\\\"c\\\"\"\n"
        "SINGLE='$HOME stays'\n"
        "INLINE=value # trailing note\n"
        "HASH=a#b\n"
        "EMPTY=\n"
        "not a line\n"
        "1BAD=x\n"
        "CRLF=yes\r\n");
    // The line without an equals sign and the name starting with a digit are dropped silently. A #
    // begins a comment only after a space, so a#b stays whole.
    const std::map<std::string, std::string> expected{
        {"NEIS_API_KEY", "abc123"}, {"ADMIN_WEB_BASE_URL", "https://admin.example"},
        {"QUOTED", "a b\n\"c\""},   {"SINGLE", "$HOME stays"},
        {"INLINE", "value"},        {"HASH", "a#b"},
        {"EMPTY", ""},              {"CRLF", "yes"},
    };
    EXPECT_EQ(vars, expected);
}

TEST(DotEnv, MissingFileIsAnError) { EXPECT_FALSE(loadDotEnv("/nonexistent/.env").has_value()); }

}  // namespace
}  // namespace mv
