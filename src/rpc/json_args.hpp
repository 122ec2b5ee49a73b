// The positional arguments of one operation call, parsed from the request's JSON text.
//
// Parsing is simdjson's (a 1 MiB string argument in a fraction of a millisecond, where a tree of
// nlohmann values takes milliseconds); each argument is then read straight into the handler's parameter
// type, and only arguments that are objects for a record's from_json become nlohmann values. The nesting
// depth and the number of arguments are limited while parsing, so a body of brackets cannot multiply
// into memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

inline constexpr std::size_t kMaxArgumentDepth = 64;  // levels, the argument list itself included
inline constexpr std::size_t kMaxArguments = 64;
// Readable bytes the parser may touch after the end of the text (they are never used).
inline constexpr std::size_t kJsonArgsPadding = 64;

// How an argument fits a parameter type.
enum class ArgFit { ok, wrongType, outOfRange };

// A JSON number as written: a whole number (signed, or unsigned above the signed range) or a real.
struct JsonNumber {
    enum class Kind { signedInt, unsignedInt, real } kind = Kind::signedInt;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};

class JsonArgs {
public:
    // `text` holds the JSON array; when `capacity` (readable bytes from text.data()) leaves less than
    // kJsonArgsPadding after the text, it is copied. The text must outlive the JsonArgs. Empty text is
    // an empty list. Errors are the caller's answer as they stand.
    static Result<JsonArgs> parse(std::string_view text, std::size_t capacity);

    JsonArgs(JsonArgs&&) noexcept;
    JsonArgs& operator=(JsonArgs&&) noexcept;
    ~JsonArgs();

    std::size_t size() const;
    // Also true for a position past the end (an optional argument left out).
    bool isNull(std::size_t i) const;
    ArgFit read(std::size_t i, std::string& out) const;
    ArgFit read(std::size_t i, bool& out) const;
    ArgFit read(std::size_t i, JsonNumber& out) const;
    ArgFit read(std::size_t i, std::vector<std::string>& out) const;
    ArgFit read(std::size_t i, std::map<std::string, std::string>& out) const;
    // Any argument as an nlohmann value (null past the end).
    nlohmann::json toJson(std::size_t i) const;
    // The whole list as an nlohmann array.
    nlohmann::json toJson() const;

private:
    struct Impl;
    explicit JsonArgs(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace mv
