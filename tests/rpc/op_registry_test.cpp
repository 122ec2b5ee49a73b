#include <gtest/gtest.h>

#include "rpc/op_registry.hpp"

namespace mv {
namespace {

struct Sample {
    std::string name;
    int grade = 0;
};
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(Sample, name, grade)

OpRegistry sampleOps() {
    OpRegistry ops;
    ops.add("SaveX", [](std::string id, std::string text) { return id + ":" + text; });
    ops.add("Count", [](int n, bool flag, double ratio) { return Json{{"n", n}, {"flag", flag}, {"ratio", ratio}}; });
    ops.add("Lists", [](std::vector<std::string> names, std::map<std::string, std::string> map) {
        return names.size() + map.size();
    });
    ops.add("Record", [](Sample s) { return s.name + std::to_string(s.grade); });
    ops.add("Maybe", [](std::string, std::optional<int> b) { return b ? *b : -1; });
    ops.add("Fails", []() -> Status { return fail("학생을 찾을 수 없습니다."); });
    ops.add("Nothing", [] {});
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
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(*result, c.result);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, c.error);
        }
    }
}

TEST(OpRegistry, ListsNamesAndRefusesDuplicates) {
    OpRegistry ops = sampleOps();
    EXPECT_TRUE(ops.has("SaveX"));
    EXPECT_FALSE(ops.has("savex"));
    EXPECT_EQ(ops.names().front(), "Count");
    EXPECT_THROW(ops.add("SaveX", [] {}), std::logic_error);
}

}  // namespace
}  // namespace mv
