// Lenient reading and omit-when-empty writing of JSON object members, as the servers' and the
// interface's records need them.
#pragma once

#include <cmath>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace mv {

// The member as text; "" when it is missing or not a JSON string.
inline std::string textMember(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Strict reading, for records whose members must keep their type: the text member into `out` (left as it
// is when the member is missing or null); false when the member holds anything else.
inline bool readTextMember(const nlohmann::json& j, const char* key, std::string& out) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// A JSON number cut to a whole number; anything else (a text, a number out of range) is 0.
inline int wholeMember(const nlohmann::json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return 0;
    const double value = std::trunc(it->get<double>());
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return 0;
    return static_cast<int>(value);
}

// Writes the member only when it carries something (records whose empty members are left out).
inline void putText(nlohmann::json& j, const char* key, const std::string& value) {
    if (!value.empty()) j[key] = value;
}
inline void putInt(nlohmann::json& j, const char* key, long long value) {
    if (value != 0) j[key] = value;
}

}  // namespace mv
