// The unit handed to NEIS pages: one student's text for one field.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace mv {

struct NeisAutoInputRecord {
    std::string number;  // student number
    std::string name;
    std::string text;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(NeisAutoInputRecord, number, name, text)

}  // namespace mv
