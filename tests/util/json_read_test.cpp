// The reader every outside JSON text goes through: its depth and size limits and its errors.
#include <gtest/gtest.h>

#include <string>

#include "util/json_read.hpp"

namespace mv {
namespace {

// Gives balanced brackets, so only the depth can be the reason for a refusal: depth 2 gives [[]].
std::string nestedArrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level is the value of the key "a" in the level above: depth 2 gives {"a":{"a":1}}. The
// innermost 1 is needed for valid JSON and adds no level.
std::string nestedObjects(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    text += std::string(depth, '}');
    return text;
}

TEST(JsonRead, KeepsTheDepthAndSizeLimitsWithClearErrors) {
    const std::string tooDeep = "JSON이 너무 깊게 중첩되어 있습니다 (최대 64단계)";
    struct Case {
        const char* name;
        std::string text;
        // A prefix is enough, because the syntax errors go on with details after the colon.
        std::string error;  // "" = read
    } cases[] = {
        {"64 levels of arrays", nestedArrays(64), ""},
        {"64 levels of objects", nestedObjects(64), ""},
        {"65 levels", nestedArrays(65), tooDeep},
        {"100,000 levels of arrays", nestedArrays(100'000), tooDeep},
        {"100,000 levels of objects", nestedObjects(100'000), tooDeep},
        {"unclosed brackets", std::string(100'000, '['), tooDeep},
        {"brackets inside a string", "[\"" + std::string(1'000, '[') + "\"]", ""},
        {"not JSON", "{grade:", "JSON 형식이 아닙니다: "},
        {"trailing text", "[1] x", "JSON 형식이 아닙니다: "},
        {"too large", "\"" + std::string(kMaxJsonBytes, 'a') + "\"", "JSON이 너무 큽니다 (최대 64MiB)"},
    };
    // Each refused text goes through three functions: readJson gives the message,
    // readJsonOrDiscarded gives a discarded value, and checkJsonLimits fails for depth or size but
    // passes text that is merely malformed.
    for (const auto& c : cases) {
        const auto read = readJson(c.text);
        if (c.error.empty()) {
            EXPECT_TRUE(read) << c.name << ": " << read.error().message;
            continue;
        }
        ASSERT_FALSE(read) << c.name;
        EXPECT_TRUE(read.error().message.starts_with(c.error)) << c.name << ": " << read.error().message;
        EXPECT_TRUE(readJsonOrDiscarded(c.text).is_discarded()) << c.name;
        // Only the limits refuse text that stores keep as it came.
        EXPECT_EQ(checkJsonLimits(c.text).has_value(), c.error.starts_with("JSON 형식")) << c.name;
    }
}

TEST(JsonRead, ReadsValuesAsNlohmannDoes) {
    // 18446744073709551615 is the largest unsigned 64-bit number; reading it as signed or as a
    // double would change it and break the comparison.
    const char* text = R"({"a":[1,-2,18446744073709551615,1.5,true,null,"한글\n"],"b":{}})";
    const auto read = readJson(text);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, nlohmann::json::parse(text));
    // Empty input is no JSON value, so it comes back discarded, not as null.
    EXPECT_TRUE(readJsonOrDiscarded("").is_discarded());
}

}  // namespace
}  // namespace mv
