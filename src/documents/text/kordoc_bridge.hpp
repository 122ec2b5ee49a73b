// The document reader and form filler kordoc: two Node scripts beside the program ("kordoc" folder,
// "kordoc_parser.mjs" and "kordoc_filler.mjs"), run with an absolute node, an argument vector and a
// time limit; their standard output and standard error read apart.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace mv::kordoc {

namespace fs = std::filesystem;

struct Tool {
    fs::path node;    // absolute path of node
    fs::path folder;  // the folder holding the two scripts and their node_modules
    std::chrono::milliseconds limit{std::chrono::seconds(120)};
};

// The scripts beside the program (or one folder up, for the test and benchmark programs) and node;
// an error text when either is missing.
Result<Tool> find();

struct Run {
    bool ok = false;      // ended by itself with status 0
    std::string failure;  // why it counts as failed ("exit status 1", "timed out after 120 s", ...)
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs `script` in the tool's folder with `args`; an error only when node could not be started.
Result<Run> run(const Tool& tool, const std::string& script, const std::vector<std::string>& args);

// `out` from its first "{" (log lines may come before the JSON answer); unchanged without one.
std::string fromFirstBrace(const std::string& out);

}  // namespace mv::kordoc
