// The table of operations the interface may call by name, with argument checking at the edge.
//
// A subsystem registers its operations once, typed by the handler's own parameters:
//
//     ops.add("SaveOpinionRecord", [&app](std::string studentId, std::string content) -> Status {...});
//
// Arguments arrive as a JSON array of positional values. Before a handler runs, the registry checks the
// count and converts each value to the parameter's type; a mismatch answers with a clear error
// ("argument 2 of SaveOpinionRecord must be a string") and the handler never sees bad input.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/result.hpp"

namespace mv {

using Json = nlohmann::json;
using OpResult = Result<Json>;
using OpHandler = std::function<OpResult(const Json& args)>;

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

// Converts one positional argument into `out`; false when its JSON type does not fit.
template <class T>
bool convertArg(const Json& v, T& out) {
    if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        typename T::value_type inner{};
        if (!convertArg(v, inner)) return false;
        out = std::move(inner);
        return true;
    } else if constexpr (std::is_same_v<T, Json>) {
        out = v;
        return true;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) return false;
        out = v.template get<std::string>();
        return true;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) return false;
        out = v.template get<bool>();
        return true;
    } else if constexpr (std::is_integral_v<T>) {
        if (v.is_number_integer()) {
            out = static_cast<T>(v.template get<std::int64_t>());
            return true;
        }
        // JavaScript sends whole numbers as doubles at times (1.0); accept those, refuse fractions.
        if (v.is_number_float()) {
            const double d = v.template get<double>();
            if (d != static_cast<double>(static_cast<std::int64_t>(d))) return false;
            out = static_cast<T>(d);
            return true;
        }
        return false;
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!v.is_number()) return false;
        out = v.template get<T>();
        return true;
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        out.clear();
        if (v.is_null()) return true;
        if (!v.is_array()) return false;
        for (const auto& item : v) {
            if (!item.is_string()) return false;
            out.push_back(item.template get<std::string>());
        }
        return true;
    } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
        out.clear();
        if (v.is_null()) return true;
        if (!v.is_object()) return false;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!it.value().is_string()) return false;
            out.emplace(it.key(), it.value().template get<std::string>());
        }
        return true;
    } else {
        // A record passed as an object: the record's from_json decides; a throw means it does not fit.
        if (!v.is_object()) return false;
        try {
            out = v.template get<T>();
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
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
std::string countError(std::string_view op, std::size_t required, std::size_t total, std::size_t got);

template <class Tuple, std::size_t... I>
constexpr std::size_t requiredCount(std::index_sequence<I...>) {
    std::size_t required = 0;
    ((required = IsOptional<std::tuple_element_t<I, Tuple>>::value ? required : I + 1), ...);
    return required;
}

template <class F, class Tuple, std::size_t... I>
OpResult invokeTyped(const std::string& name, F& fn, const Json& args, std::index_sequence<I...>) {
    constexpr std::size_t total = sizeof...(I);
    constexpr std::size_t required = requiredCount<Tuple>(std::index_sequence<I...>{});
    if (!args.is_array()) return fail("arguments of " + name + " must be a list");
    if (args.size() < required || args.size() > total) return fail(countError(name, required, total, args.size()));

    Tuple converted{};
    std::optional<std::string> error;
    (
        [&] {
            if (error) return;
            using T = std::tuple_element_t<I, Tuple>;
            static const Json null = nullptr;
            const Json& v = I < args.size() ? args[I] : null;
            if (!convertArg(v, std::get<I>(converted))) error = argumentError(name, I, typeLabel<T>());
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
        addRaw(name, [name, fn = std::move(fn)](const Json& args) mutable -> OpResult {
            return detail::invokeTyped<F, Tuple>(name, fn, args,
                                                 std::make_index_sequence<std::tuple_size_v<Tuple>>{});
        });
    }

    // For the rare operation that reads its arguments itself.
    void addRaw(std::string name, OpHandler handler);

    // Runs an operation. Never throws: an exception inside a handler becomes an error and a log line.
    OpResult invoke(std::string_view name, const Json& args) const;

    bool has(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::map<std::string, OpHandler, std::less<>> ops_;
};

}  // namespace mv
