/*
 * Posts an operation's arguments to the program on loopback and parses the reply. A missing answer
 * becomes an error object, so okResult fails the test on it and prints the reply without ending
 * the test.
 */
#include "support/headless_ops.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

namespace mv::test {

nlohmann::json callOp(const HeadlessProgram& program, const std::string& op, const nlohmann::json& args) {
    httplib::Client client("127.0.0.1", program.port);
    client.set_read_timeout(60, 0);
    const auto res = client.Post("/api/op/" + op, {{"X-Marovinta-Token", program.token}}, args.dump(), "application/json");
    if (!res) return {{"error", "no answer"}};
    return nlohmann::json::parse(res->body, nullptr, false);
}

nlohmann::json okResult(const nlohmann::json& reply) {
    EXPECT_FALSE(reply.contains("error")) << reply.dump();
    return reply.value("result", nlohmann::json());
}

}  // namespace mv::test
