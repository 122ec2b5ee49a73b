/*
 * Parses the argument list with simdjson's DOM parser and keeps one element handle per argument,
 * which the read functions convert on demand. The handles point into the parser's own buffers, so
 * the parser must live, and must not parse again, as long as they are used. For small bodies that
 * parser is shared by the whole thread; for larger ones the JsonArgs owns it. The read functions
 * report a misfit as ArgFit and leave the error message to the caller.
 */
#include "rpc/json_args.hpp"

#include <simdjson.h>

#include <optional>

namespace mv {

// Callers reserve padding by the header's constant without seeing simdjson; a library that needs
// more stops the build here instead of reading past their buffers.
static_assert(kJsonArgsPadding >= simdjson::SIMDJSON_PADDING);

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Small bodies reuse one parser per thread; a large one gets a parser of its own, freed with the call,
// so that no worker keeps the buffers of the largest body it ever saw.
constexpr std::size_t kReusedParserCapacity = 16 * 1024;
// The parser refuses a value that would open its depth limit, so the limit is one above the levels taken.
constexpr std::size_t kParserDepth = kMaxArgumentDepth + 1;

// Only called for an element of that type.
simdjson::dom::array arrayOf(element value) {
    simdjson::dom::array out;
    [[maybe_unused]] const auto error = value.get_array().get(out);
    return out;
}
simdjson::dom::object objectOf(element value) {
    simdjson::dom::object out;
    [[maybe_unused]] const auto error = value.get_object().get(out);
    return out;
}

// Copies the value and everything below it, so the result no longer depends on the parser. The
// recursion goes no deeper than the depth limit set for parsing. When an object repeats a key, the
// last value wins.
nlohmann::json toNlohmann(element value) {
    switch (value.type()) {
        case element_type::ARRAY: {
            nlohmann::json out = nlohmann::json::array();
            for (element item : arrayOf(value)) out.push_back(toNlohmann(item));
            return out;
        }
        case element_type::OBJECT: {
            nlohmann::json out = nlohmann::json::object();
            for (auto field : objectOf(value))
                out[std::string(field.key)] = toNlohmann(field.value);
            return out;
        }
        case element_type::STRING: return std::string(value.get_string().value_unsafe());
        case element_type::INT64: return value.get_int64().value_unsafe();
        case element_type::UINT64: return value.get_uint64().value_unsafe();
        case element_type::DOUBLE: return value.get_double().value_unsafe();
        case element_type::BOOL: return value.get_bool().value_unsafe();
        case element_type::NULL_VALUE: return nullptr;
    }
    return nullptr;
}

// True when brackets outside strings open more than `limit` levels. Only for text the parser refused:
// it reports unbalanced brackets as a structure error before it counts their depth.
bool nestedBeyond(std::string_view text, std::size_t limit) {
    // With a limit of 64, the 65th bracket still open gives true. Closing brackets are not matched
    // by kind, since only the depth matters here.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

}  // namespace

// Holds what the handles in items depend on: the parser of a large body and the padded copy of the
// text, if one was made. With a small body, owned stays empty.
struct JsonArgs::Impl {
    std::unique_ptr<simdjson::dom::parser> owned;
    std::optional<simdjson::padded_string> copy;
    std::vector<element> items;

    std::optional<element> at(std::size_t i) const {
        if (i >= items.size()) return std::nullopt;
        return items[i];
    }
};

JsonArgs::JsonArgs(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as unique_ptr needs that to destroy it. A JsonArgs that
// was moved from has no Impl and may only be destroyed or assigned to.
JsonArgs::JsonArgs(JsonArgs&&) noexcept = default;
JsonArgs& JsonArgs::operator=(JsonArgs&&) noexcept = default;
JsonArgs::~JsonArgs() = default;

Result<JsonArgs> JsonArgs::parse(std::string_view text, std::size_t capacity) {
    auto impl = std::make_unique<Impl>();
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return JsonArgs(std::move(impl));

    const char* data = text.data();
    // A text of 100 bytes in a buffer of 164 readable bytes is parsed in place; in a buffer of
    // exactly 100 bytes it is first copied into a padded string.
    if (capacity < text.size() + simdjson::SIMDJSON_PADDING) {
        impl->copy.emplace(text);
        data = impl->copy->data();
    }
    simdjson::dom::parser* parser = nullptr;
    if (text.size() <= kReusedParserCapacity) {
        // The next small parse on this thread overwrites this parser's document, so a JsonArgs
        // from a small body must be used up before then, and on the thread that made it.
        thread_local simdjson::dom::parser reused;
        thread_local bool allocated = false;
        if (!allocated) {
            // The flag is set only after success, so a failed allocation is tried again on the
            // next call.
            if (reused.allocate(kReusedParserCapacity, kParserDepth) != simdjson::SUCCESS)
                return fail("out of memory for the arguments");
            allocated = true;
        }
        parser = &reused;
    } else {
        impl->owned = std::make_unique<simdjson::dom::parser>();
        if (impl->owned->allocate(text.size(), kParserDepth) != simdjson::SUCCESS)
            return fail("out of memory for the arguments");
        parser = impl->owned.get();
    }

    element root;
    // The last argument tells simdjson not to make a padded copy itself, as the padding was
    // settled above.
    const auto error = parser->parse(data, text.size(), false).get(root);
    // A body of 65 opening brackets and nothing else may be reported as a structure error;
    // counting the brackets still gives it the message about depth.
    if (error == simdjson::DEPTH_ERROR || (error != simdjson::SUCCESS && nestedBeyond(text, kMaxArgumentDepth)))
        return fail("the arguments are nested too deeply (more than " + std::to_string(kMaxArgumentDepth) + " levels)");
    // The type is looked at only after a success, because root refers to no document before that.
    if (error != simdjson::SUCCESS || root.type() != element_type::ARRAY)
        return fail("the request body must be a JSON array of arguments");
    for (element item : arrayOf(root)) {
        // Checked before adding, so 64 arguments pass and the 65th is refused.
        if (impl->items.size() == kMaxArguments)
            return fail("too many arguments (more than " + std::to_string(kMaxArguments) + ")");
        impl->items.push_back(item);
    }
    return JsonArgs(std::move(impl));
}

std::size_t JsonArgs::size() const { return impl_->items.size(); }

bool JsonArgs::isNull(std::size_t i) const {
    const auto v = impl_->at(i);
    return !v || v->is_null();
}

// A null or missing argument is a wrong type here, unlike for lists and maps, and out keeps its
// old value. The length is passed along, so a NUL character inside the text survives.
ArgFit JsonArgs::read(std::size_t i, std::string& out) const {
    const auto v = impl_->at(i);
    if (!v || !v->is_string()) return ArgFit::wrongType;
    const std::string_view text = v->get_string().value_unsafe();
    out.assign(text.data(), text.size());
    return ArgFit::ok;
}

ArgFit JsonArgs::read(std::size_t i, bool& out) const {
    const auto v = impl_->at(i);
    if (!v || !v->is_bool()) return ArgFit::wrongType;
    out = v->get_bool().value_unsafe();
    return ArgFit::ok;
}

// simdjson picks the kind: whole numbers are signed while they fit, so 9223372036854775807 is
// INT64 and 9223372036854775808 is UINT64, while 1.0 is DOUBLE. Only the member named by kind
// carries the value; the others are 0.
ArgFit JsonArgs::read(std::size_t i, JsonNumber& out) const {
    const auto v = impl_->at(i);
    if (!v) return ArgFit::wrongType;
    switch (v->type()) {
        case element_type::INT64:
            out = {JsonNumber::Kind::signedInt, v->get_int64().value_unsafe(), 0, 0};
            return ArgFit::ok;
        case element_type::UINT64:
            out = {JsonNumber::Kind::unsignedInt, 0, v->get_uint64().value_unsafe(), 0};
            return ArgFit::ok;
        case element_type::DOUBLE:
            out = {JsonNumber::Kind::real, 0, 0, v->get_double().value_unsafe()};
            return ArgFit::ok;
        default: return ArgFit::wrongType;
    }
}

// Null or missing counts as an empty list. After wrongType, out may hold the items before the bad
// one, so it is meaningful only with ok.
ArgFit JsonArgs::read(std::size_t i, std::vector<std::string>& out) const {
    out.clear();
    const auto v = impl_->at(i);
    if (!v || v->is_null()) return ArgFit::ok;
    if (!v->is_array()) return ArgFit::wrongType;
    for (element item : arrayOf(*v)) {
        if (!item.is_string()) return ArgFit::wrongType;
        out.emplace_back(item.get_string().value_unsafe());
    }
    return ArgFit::ok;
}

ArgFit JsonArgs::read(std::size_t i, std::map<std::string, std::string>& out) const {
    out.clear();
    const auto v = impl_->at(i);
    if (!v || v->is_null()) return ArgFit::ok;
    if (!v->is_object()) return ArgFit::wrongType;
    for (auto field : objectOf(*v)) {
        if (!field.value.is_string()) return ArgFit::wrongType;
        // emplace keeps the first value when a key is repeated.
        out.emplace(std::string(field.key), std::string(field.value.get_string().value_unsafe()));
    }
    return ArgFit::ok;
}

nlohmann::json JsonArgs::toJson(std::size_t i) const {
    const auto v = impl_->at(i);
    return v ? toNlohmann(*v) : nlohmann::json(nullptr);
}

nlohmann::json JsonArgs::toJson() const {
    nlohmann::json out = nlohmann::json::array();
    for (element item : impl_->items) out.push_back(toNlohmann(item));
    return out;
}

}  // namespace mv
