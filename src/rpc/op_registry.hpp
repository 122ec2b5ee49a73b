// The table of operations the interface may call by name, with argument checking at the edge.
//
// A subsystem registers its operations once, typed by the handler's own parameters:
//
//     ops.add("SaveOpinionRecord", [&app](std::string studentId, std::string content) -> Status {...});
//
// Arguments arrive as a JSON array of positional values. Before a handler runs, the registry checks the
// count and converts each value to the parameter's type; a mismatch answers with a clear error
// ("argument 2 of SaveOpinionRecord must be a string", "argument 1 of ClearLocalClass is out of range")
// and the handler never sees bad input. Integers are checked against the parameter type's range and
// never converted outside it.
//
// Calls arrive either as nlohmann values (inside the program) or as the request's JSON text (JsonArgs,
// from the shell transport), which is read straight into the parameter types.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "rpc/json_args.hpp"
#include "util/result.hpp"

namespace mv {

using Json = nlohmann::json;
using OpResult = Result<Json>;
using OpHandler = std::function<OpResult(const Json& args)>;
using OpArgsHandler = std::function<OpResult(const JsonArgs& args)>;

namespace detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsExpected : std::false_type {};
template <class T, class E>
struct IsExpected<std::expected<T, E>> : std::true_type {};

template <class T>
constexpr const char* typeLabel() {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, std::string>) return "a string";
    else if constexpr (std::is_same_v<U, bool>) return "a boolean";
    else if constexpr (std::is_integral_v<U>) return "an integer";
    else if constexpr (std::is_floating_point_v<U>) return "a number";
    else if constexpr (std::is_same_v<U, std::vector<std::string>>) return "a list of strings";
    else if constexpr (std::is_same_v<U, std::map<std::string, std::string>>) return "an object of strings";
    else return "an object";
}

// A whole number into the integer type T: out of T's range is refused, never wrapped or converted
// beyond it (a double outside the target type is undefined to convert).
template <class T>
ArgFit integerFrom(const JsonNumber& n, T& out) {
    switch (n.kind) {
        case JsonNumber::Kind::signedInt:
            if (!std::in_range<T>(n.i)) return ArgFit::outOfRange;
            out = static_cast<T>(n.i);
            return ArgFit::ok;
        case JsonNumber::Kind::unsignedInt:
            if (!std::in_range<T>(n.u)) return ArgFit::outOfRange;
            out = static_cast<T>(n.u);
            return ArgFit::ok;
        case JsonNumber::Kind::real: {
            // JavaScript sends whole numbers as doubles at times (1.0); accept those, refuse fractions.
            if (!std::isfinite(n.d) || std::trunc(n.d) != n.d) return ArgFit::wrongType;
            // Both bounds are exact in a double: T's minimum, and 2^digits just above T's maximum.
            const double lowest = static_cast<double>(std::numeric_limits<T>::min());
            const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
            if (n.d < lowest || n.d >= above) return ArgFit::outOfRange;
            out = static_cast<T>(n.d);
            return ArgFit::ok;
        }
    }
    return ArgFit::wrongType;
}

template <class T>
ArgFit realFrom(const JsonNumber& n, T& out) {
    const double d = n.kind == JsonNumber::Kind::signedInt     ? static_cast<double>(n.i)
                     : n.kind == JsonNumber::Kind::unsignedInt ? static_cast<double>(n.u)
                                                               : n.d;
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) return ArgFit::outOfRange;
    out = static_cast<T>(d);
    return ArgFit::ok;
}

inline bool numberOf(const Json& v, JsonNumber& out) {
    if (v.is_number_unsigned()) out = {JsonNumber::Kind::unsignedInt, 0, v.get<std::uint64_t>(), 0};
    else if (v.is_number_integer()) out = {JsonNumber::Kind::signedInt, v.get<std::int64_t>(), 0, 0};
    else if (v.is_number_float()) out = {JsonNumber::Kind::real, 0, 0, v.get<double>()};
    else return false;
    return true;
}

// Converts one positional argument (an nlohmann value) into `out`.
template <class T>
ArgFit convertArg(const Json& v, T& out) {
    if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return ArgFit::ok;
        }
        typename T::value_type inner{};
        const ArgFit fit = convertArg(v, inner);
        if (fit == ArgFit::ok) out = std::move(inner);
        return fit;
    } else if constexpr (std::is_same_v<T, Json>) {
        out = v;
        return ArgFit::ok;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return ArgFit::wrongType;
        out = v.template get<std::string>();
        return ArgFit::ok;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return ArgFit::wrongType;
        out = v.template get<bool>();
        return ArgFit::ok;
    } else if constexpr (std::is_integral_v<T>) {
        JsonNumber n;
        if (!numberOf(v, n)) return ArgFit::wrongType;
        return integerFrom(n, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        JsonNumber n;
        if (!numberOf(v, n)) return ArgFit::wrongType;
        return realFrom(n, out);
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        out.clear();
        if (v.is_null()) return ArgFit::ok;
        if (!v.is_array()) return ArgFit::wrongType;
        for (const auto& item : v) {
            if (!item.is_string()) return ArgFit::wrongType;
            out.push_back(item.template get<std::string>());
        }
        return ArgFit::ok;
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        out.clear();
        if (v.is_null()) return ArgFit::ok;
        if (!v.is_object()) return ArgFit::wrongType;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!it.value().is_string()) return ArgFit::wrongType;
            out.emplace(it.key(), it.value().template get<std::string>());
        }
        return ArgFit::ok;
    } else {
        // A record passed as an object: the record's from_json decides; a throw means it does not fit.
        if (!v.is_object()) return ArgFit::wrongType;
        try {
            out = v.template get<T>();
            return ArgFit::ok;
        } catch (const std::exception&) {
            return ArgFit::wrongType;
        }
    }
}

// Converts argument `i` of a parsed request text into `out`; strings are copied once, out of the
// parser's buffer, and then moved into the handler.
template <class T>
ArgFit convertArg(const JsonArgs& args, std::size_t i, T& out) {
    if constexpr (IsOptional<T>::value) {
        if (args.isNull(i)) {
            out.reset();
            return ArgFit::ok;
        }
        typename T::value_type inner{};
        const ArgFit fit = convertArg(args, i, inner);
        if (fit == ArgFit::ok) out = std::move(inner);
        return fit;
    } else if constexpr (std::is_same_v<T, Json>) {
        out = args.toJson(i);
        return ArgFit::ok;
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                         std::is_same_v<T, std::vector<std::string>> ||
                         std::is_same_v<T, std::map<std::string, std::string>>) {
        return args.read(i, out);
    } else if constexpr (std::is_integral_v<T>) {
        JsonNumber n;
        if (args.read(i, n) != ArgFit::ok) return ArgFit::wrongType;
        return integerFrom(n, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        JsonNumber n;
        if (args.read(i, n) != ArgFit::ok) return ArgFit::wrongType;
        return realFrom(n, out);
    } else {
        return convertArg(args.toJson(i), out);
    }
}

template <class T>
ArgFit convertAt(const Json& args, std::size_t i, T& out) {
    static const Json null = nullptr;
    return convertArg(i < args.size() ? args[i] : null, out);
}
template <class T>
ArgFit convertAt(const JsonArgs& args, std::size_t i, T& out) {
    return convertArg(args, i, out);
}

template <class R>
OpResult toOpResult(R&& value) {
    using U = std::remove_cvref_t<R>;
    if constexpr (IsExpected<U>::value) {
        if (!value) return std::unexpected(Error{value.error().message});
        if constexpr (std::is_void_v<typename U::value_type>) return Json(nullptr);
        else return Json(std::move(*value));
    } else {
        return Json(std::forward<R>(value));
    }
}

template <class F>
struct CallableTraits : CallableTraits<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...) const> {
    using Return = R;
    using Args = std::tuple<std::remove_cvref_t<A>...>;
};
template <class C, class R, class... A>
struct CallableTraits<R (C::*)(A...)> : CallableTraits<R (C::*)(A...) const> {};
template <class R, class... A>
struct CallableTraits<R (*)(A...)> {
    using Return = R;
    using Args = std::tuple<std::remove_cvref_t<A>...>;
};

std::string argumentError(std::string_view op, std::size_t index, const char* expected);
std::string rangeError(std::string_view op, std::size_t index);
std::string countError(std::string_view op, std::size_t required, std::size_t total, std::size_t got);

template <class Tuple, std::size_t... I>
constexpr std::size_t requiredCount(std::index_sequence<I...>) {
    std::size_t required = 0;
    ((required = IsOptional<std::tuple_element_t<I, Tuple>>::value ? required : I + 1), ...);
    return required;
}

template <class F, class Tuple, class Args, std::size_t... I>
OpResult invokeTyped(const std::string& name, F& fn, const Args& args, std::index_sequence<I...>) {
    constexpr std::size_t total = sizeof...(I);
    constexpr std::size_t required = requiredCount<Tuple>(std::index_sequence<I...>{});
    if constexpr (std::is_same_v<Args, Json>) {
        if (!args.is_array()) return fail("arguments of " + name + " must be a list");
    }
    if (args.size() < required || args.size() > total) return fail(countError(name, required, total, args.size()));

    Tuple converted{};
    std::optional<std::string> error;
    (
        [&] {
            if (error) return;
            using T = std::tuple_element_t<I, Tuple>;
            const ArgFit fit = convertAt(args, I, std::get<I>(converted));
            if (fit == ArgFit::wrongType) error = argumentError(name, I, typeLabel<T>());
            else if (fit == ArgFit::outOfRange) error = rangeError(name, I);
        }(),
        ...);
    if (error) return fail(*error);

    using R = decltype(fn(std::move(std::get<I>(converted))...));
    if constexpr (std::is_void_v<R>) {
        fn(std::move(std::get<I>(converted))...);
        return Json(nullptr);
    } else {
        return toOpResult(fn(std::move(std::get<I>(converted))...));
    }
}

}  // namespace detail

class OpRegistry {
public:
    template <class F>
    void add(std::string name, F fn) {
        using Traits = detail::CallableTraits<F>;
        using Tuple = typename Traits::Args;
        using Indices = std::make_index_sequence<std::tuple_size_v<Tuple>>;
        auto shared = std::make_shared<F>(std::move(fn));
        Entry entry;
        entry.json = [name, shared](const Json& args) -> OpResult {
            return detail::invokeTyped<F, Tuple>(name, *shared, args, Indices{});
        };
        entry.text = [name, shared](const JsonArgs& args) -> OpResult {
            return detail::invokeTyped<F, Tuple>(name, *shared, args, Indices{});
        };
        insert(std::move(name), std::move(entry));
    }

    // For the rare operation that reads its arguments itself.
    void addRaw(std::string name, OpHandler handler);

    // Runs an operation. Never throws: an exception inside a handler becomes an error and a log line.
    OpResult invoke(std::string_view name, const Json& args) const;
    // The same, with the arguments of a request's JSON text.
    OpResult invoke(std::string_view name, const JsonArgs& args) const;

    bool has(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    struct Entry {
        OpHandler json;
        OpArgsHandler text;  // empty for raw operations: they get the list as nlohmann values
    };
    void insert(std::string name, Entry entry);

    std::map<std::string, Entry, std::less<>> ops_;
};

}  // namespace mv
