// The word processor's automation object, reached by late-bound calls: create by programmatic id, then
// call a method, get or put a property by name. Answers are a small variant. The real object drives the
// HWP engine; tests use a scripted one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.hpp"

namespace mv::platform {

class AutomationObject;

// One argument or answer: none, boolean, 32- or 64-bit integer, text, or another object.
struct Variant {
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, std::string, std::shared_ptr<AutomationObject>> value;

    Variant() = default;
    Variant(bool b) : value(b) {}
    Variant(std::int32_t i) : value(i) {}
    Variant(std::int64_t i) : value(i) {}
    Variant(std::string s) : value(std::move(s)) {}
    Variant(const char* s) : value(std::string(s)) {}
    Variant(std::shared_ptr<AutomationObject> o) : value(std::move(o)) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(value); }
    // The object held, or nullptr.
    std::shared_ptr<AutomationObject> object() const;
    // The text held, or "".
    std::string text() const;
    // An integer of either width (a boolean counts as 0 or 1); `fallback` otherwise.
    std::int64_t integer(std::int64_t fallback = 0) const;
    // The value as a log line shows it.
    std::string describe() const;
};

enum class CallKind { Method = 1, PropertyGet = 2, PropertyPut = 4 };

class AutomationObject {
public:
    virtual ~AutomationObject() = default;
    // A method call, a property get (no arguments) or a property put (one argument, the new value).
    virtual Result<Variant> invoke(CallKind kind, std::string_view name, const std::vector<Variant>& args) = 0;

    Result<Variant> call(std::string_view name, const std::vector<Variant>& args = {}) {
        return invoke(CallKind::Method, name, args);
    }
    Result<Variant> get(std::string_view name) { return invoke(CallKind::PropertyGet, name, {}); }
    Result<Variant> put(std::string_view name, Variant value) {
        return invoke(CallKind::PropertyPut, name, {std::move(value)});
    }
};

// Creates the object that answers to a programmatic id ("HWPFrame.HwpObject").
using AutomationFactory = std::function<Result<std::shared_ptr<AutomationObject>>(std::string_view progId)>;

}  // namespace mv::platform
