/*
 * Reads a Variant by asking for the one kind of value wanted: a mismatch gives a default instead
 * of an error, so a caller that must tell a missing answer from empty text checks isNone first.
 */
#include "platform/automation.hpp"

namespace mv::platform {

std::shared_ptr<AutomationObject> Variant::object() const {
    if (const auto* o = std::get_if<std::shared_ptr<AutomationObject>>(&value)) return *o;
    return nullptr;
}

std::string Variant::text() const {
    if (const auto* s = std::get_if<std::string>(&value)) return *s;
    return {};
}

// Text is not parsed: "5" gives the fallback, while true gives 1.
std::int64_t Variant::integer(std::int64_t fallback) const {
    if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
    if (const auto* l = std::get_if<std::int64_t>(&value)) return *l;
    if (const auto* b = std::get_if<bool>(&value)) return *b ? 1 : 0;
    return fallback;
}

// Text is shown without quotes, so the text "true" and the boolean look alike.
std::string Variant::describe() const {
    struct Show {
        std::string operator()(std::monostate) const { return "<nil>"; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const std::shared_ptr<AutomationObject>&) const { return "<object>"; }
    };
    return std::visit(Show{}, value);
}

}  // namespace mv::platform
