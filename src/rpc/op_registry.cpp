/*
 * Stores named operations and runs them, turning failures into error results. Both invoke
 * overloads look up the name, then call the entry's handler inside a shared exception guard.
 * Registration and lookup share one map without a lock here.
 */
#include "rpc/op_registry.hpp"

#include <stdexcept>

#include "util/log.hpp"

namespace mv {

namespace detail {

// Indexes count from 0 in code and from 1 in messages: index 0 reads "argument 1".
std::string argumentError(std::string_view op, std::size_t index, const char* expected) {
    return "argument " + std::to_string(index + 1) + " of " + std::string(op) + " must be " + expected;
}

std::string rangeError(std::string_view op, std::size_t index) {
    return "argument " + std::to_string(index + 1) + " of " + std::string(op) + " is out of range";
}

// With required 1 and total 3 the text says "1 to 3 arguments"; the singular appears only when
// exactly one is required.
std::string countError(std::string_view op, std::size_t required, std::size_t total, std::size_t got) {
    std::string want = required == total ? std::to_string(total)
                                         : std::to_string(required) + " to " + std::to_string(total);
    return std::string(op) + " expects " + want + " argument" + (total == 1 && required == total ? "" : "s") +
           ", got " + std::to_string(got);
}

}  // namespace detail

void OpRegistry::addRaw(std::string name, OpHandler handler) { insert(std::move(name), Entry{std::move(handler), {}}); }

void OpRegistry::insert(std::string name, Entry entry) {
    // Checked first because emplace would silently keep the old handler for a duplicate name.
    if (ops_.contains(name)) throw std::logic_error("operation registered twice: " + name);
    ops_.emplace(std::move(name), std::move(entry));
}

namespace {

template <class Call>
OpResult guarded(std::string_view name, Call&& call) {
    try {
        return call();
    } catch (const std::exception& e) {
        // The exception's text goes to the log only; the caller learns just the operation's name.
        logLine("[RPC] {} failed with an exception: {}", name, e.what());
        return fail("internal error in " + std::string(name));
    }
}

}  // namespace

OpResult OpRegistry::invoke(std::string_view name, const Json& args) const {
    const auto it = ops_.find(name);
    if (it == ops_.end()) return fail("unknown operation: " + std::string(name));
    return guarded(name, [&] { return it->second.json(args); });
}

OpResult OpRegistry::invoke(std::string_view name, const JsonArgs& args) const {
    const auto it = ops_.find(name);
    if (it == ops_.end()) return fail("unknown operation: " + std::string(name));
    // toJson runs inside the guard too, so a std::exception from the conversion also becomes an
    // error result.
    return guarded(name, [&] { return it->second.text ? it->second.text(args) : it->second.json(args.toJson()); });
}

bool OpRegistry::has(std::string_view name) const { return ops_.find(name) != ops_.end(); }

// Names come out sorted, following the map's key order.
std::vector<std::string> OpRegistry::names() const {
    std::vector<std::string> out;
    out.reserve(ops_.size());
    for (const auto& [name, _] : ops_) out.push_back(name);
    return out;
}

}  // namespace mv
