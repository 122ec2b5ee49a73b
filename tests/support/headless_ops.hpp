// Calling the operations of a headless program the way the page does.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "support/child_process.hpp"

namespace mv::test {

// POST /api/op/<op> with the launch token; the parsed answer, or {"error": "no answer"}.
nlohmann::json callOp(const HeadlessProgram& program, const std::string& op,
                      const nlohmann::json& args = nlohmann::json::array());

// Expects an answer without an error and hands back its result.
nlohmann::json okResult(const nlohmann::json& reply);

}  // namespace mv::test
