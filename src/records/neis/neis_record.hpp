// The unit handed to NEIS pages and to the paste session: one student's text for one field. Lists of it
// are always in ascending order of `number`.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace mv {

struct NeisAutoInputRecord {
    int number = 0;  // the student's number in the class (`student_number` of the roster)
    std::string name;
    std::string text;  // decrypted
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(NeisAutoInputRecord, number, name, text)

}  // namespace mv
