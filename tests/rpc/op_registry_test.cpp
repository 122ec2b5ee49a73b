/*
 * Checks how OpRegistry turns a JSON list of arguments into a typed C++ call and its outcome into
 * a result or an error text. A shared set of small operations covers the parameter and return
 * kinds, and tables pair each call with the answer expected. Later tests send the same call both
 * as request text through JsonArgs and as nlohmann values, and require equal answers. The limits
 * of JsonArgs and the rules for operation names are tested apart from any call.
 */
#include <gtest/gtest.h>

#include "rpc/op_registry.hpp"

#include <limits>

namespace mv {
namespace {

struct Sample {
    std::string name;
    int grade = 0;
};
// The generated reader demands both fields, so an object without "grade" does not convert despite
// the default of 0 above. It must stand in the same namespace as Sample for nlohmann to find it.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Sample, name, grade)

OpRegistry sampleOps() {
    OpRegistry ops;
    // The lambda's parameter list is the whole declaration: the registry takes the number and
    // types of the arguments from it.
    ops.add("SaveX", [](std::string id, std::string text) { return id + ":" + text; });
    ops.add("Count", [](int n, bool flag, double ratio) { return Json{{"n", n}, {"flag", flag}, {"ratio", ratio}}; });
    ops.add("Lists", [](std::vector<std::string> names, std::map<std::string, std::string> map) {
        return names.size() + map.size();
    });
    ops.add("Record", [](Sample s) { return s.name + std::to_string(s.grade); });
    // A trailing optional may be left out or sent as null; both reach the lambda as an empty
    // value, and the count error then reads "1 to 2".
    ops.add("Maybe", [](std::string, std::optional<int> b) { return b ? *b : -1; });
    ops.add("Fails", []() -> Status { return fail("학생을 찾을 수 없습니다."); });
    ops.add("Nothing", [] {});
    // An exception must not leave invoke(): the caller gets "internal error in Throws" and the
    // text "boom" stays inside.
    ops.add("Throws", []() -> int { throw std::runtime_error("boom"); });
    return ops;
}

TEST(OpRegistry, ConvertsArgumentsOrExplainsTheMismatch) {
    const OpRegistry ops = sampleOps();
    struct Case {
        const char* op;
        Json args;
        Json result;         // expected result when error is empty
        std::string error;   // expected error text
    };
    // Whole numbers written as 3.0 pass for an integer, but 3.5 and "3" do not, and 1 is no
    // boolean. For Lists, two names and one pair give 3, while null stands for an empty list or
    // map and gives 0.
    const Case cases[] = {
        {"SaveX", {"s1", "글"}, "s1:글", ""},
        {"SaveX", {"s1", 2}, nullptr, "argument 2 of SaveX must be a string"},
        {"SaveX", {"s1"}, nullptr, "SaveX expects 2 arguments, got 1"},
        {"SaveX", {"a", "b", "c"}, nullptr, "SaveX expects 2 arguments, got 3"},
        {"Count", {3, true, 0.5}, {{"n", 3}, {"flag", true}, {"ratio", 0.5}}, ""},
        {"Count", {3.0, false, 1}, {{"n", 3}, {"flag", false}, {"ratio", 1.0}}, ""},
        {"Count", {3.5, false, 1}, nullptr, "argument 1 of Count must be an integer"},
        {"Count", {"3", false, 1}, nullptr, "argument 1 of Count must be an integer"},
        {"Count", {3, 1, 1}, nullptr, "argument 2 of Count must be a boolean"},
        {"Lists", {{"a", "b"}, {{"k", "v"}}}, 3, ""},
        {"Lists", {nullptr, nullptr}, 0, ""},
        {"Lists", {{"a", 1}, Json::object()}, nullptr, "argument 1 of Lists must be a list of strings"},
        {"Lists", {Json::array(), {{"k", 1}}}, nullptr, "argument 2 of Lists must be an object of strings"},
        {"Record", {{{"name", "김"}, {"grade", 3}}}, "김3", ""},
        {"Record", {{{"name", "김"}}}, nullptr, "argument 1 of Record must be an object"},
        {"Record", {"김"}, nullptr, "argument 1 of Record must be an object"},
        {"Maybe", {"a"}, -1, ""},
        {"Maybe", {"a", 7}, 7, ""},
        {"Maybe", {"a", nullptr}, -1, ""},
        {"Maybe", Json::array(), nullptr, "Maybe expects 1 to 2 arguments, got 0"},
        {"Fails", Json::array(), nullptr, "학생을 찾을 수 없습니다."},
        {"Nothing", Json::array(), nullptr, ""},
        {"Throws", Json::array(), nullptr, "internal error in Throws"},
        {"Missing", Json::array(), nullptr, "unknown operation: Missing"},
        {"SaveX", Json::object(), nullptr, "arguments of SaveX must be a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.args.dump());
        const auto result = ops.invoke(c.op, c.args);
        if (c.error.empty()) {
            // The streamed error() is evaluated only when the assertion fails, so it is not read
            // on a success.
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, c.result);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

// The same call answered alike whether its arguments come as nlohmann values or as request text.
OpResult invokeBothWays(const OpRegistry& ops, const char* op, const std::string& text) {
    const auto fromText = JsonArgs::parse(text, text.size());
    // Text that JsonArgs refuses ends here, before Json::parse, which would throw on malformed
    // input.
    if (!fromText) return std::unexpected(fromText.error());
    const OpResult viaText = ops.invoke(op, *fromText);
    const OpResult viaJson = ops.invoke(op, Json::parse(text));
    EXPECT_EQ(viaText.has_value(), viaJson.has_value()) << text;
    // If one way succeeds and the other fails, the check above has already reported it, and
    // neither branch touches a value or error that is not there.
    if (viaText && viaJson) {
        EXPECT_EQ(*viaText, *viaJson) << text;
    } else if (!viaText && !viaJson) {
        EXPECT_EQ(viaText.error().message, viaJson.error().message) << text;
    }
    // One result is enough for the caller to compare with its table, since the other was just held
    // equal to it.
    return viaText;
}

TEST(OpRegistry, RefusesIntegersOutsideTheParameterType) {
    OpRegistry ops;
    ops.add("ClearLocalClass", [](int grade, int classNum) { return Json{grade, classNum}; });
    ops.add("Wide", [](std::int64_t a, std::uint8_t b, std::optional<unsigned> c) { return Json{a, b, c ? Json(*c) : Json()}; });
    struct Case {
        const char* op;
        const char* args;
        Json result;
        std::string error;
    };
    // 4294967299 is 2^32 + 3 and 4294967298 is 2^32 + 2, so cutting them to 32 bits would silently
    // call the operation with 3 and 2. 1e12 is whole, hence a range error and not a type error.
    // 9.223372036854775807e18 rounds as a double to 2^63, one past the largest int64. When both
    // arguments are bad, the first is named.
    const Case cases[] = {
        {"ClearLocalClass", "[3, 2]", {3, 2}, ""},
        {"ClearLocalClass", "[2147483647, -2147483648]", {2147483647, -2147483648LL}, ""},
        {"ClearLocalClass", "[2147483648, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"ClearLocalClass", "[4294967299, 4294967298]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"ClearLocalClass", "[1, -4294967296]", nullptr, "argument 2 of ClearLocalClass is out of range"},
        {"ClearLocalClass", "[1e12, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"ClearLocalClass", "[-2147483649.0, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"ClearLocalClass", "[1e300, 1]", nullptr, "argument 1 of ClearLocalClass is out of range"},
        {"ClearLocalClass", "[3.5, 1]", nullptr, "argument 1 of ClearLocalClass must be an integer"},
        {"ClearLocalClass", "[\"3\", 1]", nullptr, "argument 1 of ClearLocalClass must be an integer"},
        {"ClearLocalClass", "[true, 1]", nullptr, "argument 1 of ClearLocalClass must be an integer"},
        {"Wide", "[-9223372036854775808, 255]", {std::numeric_limits<std::int64_t>::min(), 255, nullptr}, ""},
        {"Wide", "[9223372036854775807, 0, 4294967295]", {std::numeric_limits<std::int64_t>::max(), 0, 4294967295u}, ""},
        {"Wide", "[9223372036854775808, 0]", nullptr, "argument 1 of Wide is out of range"},
        {"Wide", "[9.223372036854775807e18, 0]", nullptr, "argument 1 of Wide is out of range"},
        {"Wide", "[1, 256]", nullptr, "argument 2 of Wide is out of range"},
        {"Wide", "[1, -1]", nullptr, "argument 2 of Wide is out of range"},
        {"Wide", "[1, 1, 4294967296]", nullptr, "argument 3 of Wide is out of range"},
        {"Wide", "[1, 1, -1]", nullptr, "argument 3 of Wide is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.args);
        const auto result = invokeBothWays(ops, c.op, c.args);
        if (c.error.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, c.result);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

TEST(OpRegistry, TakesRequestTextLikeValues) {
    const OpRegistry ops = sampleOps();
    const char* texts[] = {
        R"(["s1", "글 \"따옴표\" \u00e9"])",
        R"([3, true, 0.5])",
        R"([["a", "b"], {"k": "v"}])",
        R"([null, null])",
        R"([{"name": "김", "grade": 3}])",
        R"(["a", 7])",
        R"(["a"])",
        R"([1])",
    };
    // Pairs with texts by position, so both arrays must grow together. The last pair sends one
    // argument to SaveX, which wants two, so a refusal is compared as well.
    const char* opsFor[] = {"SaveX", "Count", "Lists", "Lists", "Record", "Maybe", "Maybe", "SaveX"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i]);
        invokeBothWays(ops, opsFor[i], texts[i]);
    }
}

TEST(JsonArgs, LimitsDepthAndCountWhileParsing) {
    struct Case {
        std::string text;
        std::string error;  // empty: parses
        std::size_t size = 0;
    };
    // Builds a list of 65 ones, one more than the limit allows.
    std::string many = "[";
    for (int i = 0; i < 65; ++i) many += (i ? ",1" : "1");
    many += "]";
    // The outer list counts as a level, so 64 brackets pass and 65 fail. Depth is reported ahead
    // of broken syntax: the braces without keys and the million unclosed brackets both get the
    // nesting message. Empty or blank text means no arguments.
    const Case cases[] = {
        {"", "", 0},
        {"  ", "", 0},
        {"[]", "", 0},
        {std::string(64, '[') + "1" + std::string(64, ']'), "", 1},
        {std::string(65, '[') + "1" + std::string(65, ']'), "the arguments are nested too deeply (more than 64 levels)"},
        {std::string(65, '{') + std::string(65, '}'), "the arguments are nested too deeply (more than 64 levels)"},
        {std::string(1 << 20, '['), "the arguments are nested too deeply (more than 64 levels)"},
        {many, "too many arguments (more than 64)"},
        {"{\"a\": 1}", "the request body must be a JSON array of arguments"},
        {"[1,", "the request body must be a JSON array of arguments"},
        {"[\"\xff\"]", "the request body must be a JSON array of arguments"},
    };
    for (const auto& c : cases) {
        // Cut short because one of the texts is a mebibyte long.
        SCOPED_TRACE(c.text.substr(0, 40));
        const auto args = JsonArgs::parse(c.text, c.text.size());
        if (c.error.empty()) {
            ASSERT_TRUE(args) << args.error().message;
            EXPECT_EQ(args->size(), c.size);
        } else {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error().message, c.error);
        }
    }
}

TEST(OpRegistry, ListsNamesAndRefusesDuplicates) {
    OpRegistry ops = sampleOps();
    EXPECT_TRUE(ops.has("SaveX"));
    EXPECT_FALSE(ops.has("savex"));
    // Count was registered after SaveX yet comes first, as in sorted order.
    EXPECT_EQ(ops.names().front(), "Count");
    // A second operation under a taken name throws at registration instead of replacing the first.
    EXPECT_THROW(ops.add("SaveX", [] {}), std::logic_error);
}

}  // namespace
}  // namespace mv
