// The school directory search behind the sign-up forms: the NEIS school-information API, with a built-in
// test school in front for searches that name it, so the system can be tried without a real school.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

struct SchoolResult {
    std::string name;
    std::string code;    // the standard school code
    std::string address; // road address
    std::string region;  // the education office's region
};
void to_json(nlohmann::json &j, const SchoolResult &r);

// The API's host: `NEIS_OPEN_API_BASE` when set (without trailing "/"), else the public NEIS host.
std::string neisOpenApiBase();

// Schools whose name contains the query; without `NEIS_API_KEY` only the test school can be found.
// Failures reach the caller only when there is no test school to show.
Result<std::vector<SchoolResult>> SearchSchool(std::string_view query);

} // namespace mv
