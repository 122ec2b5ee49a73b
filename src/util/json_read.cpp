/*
 * Parses JSON text under a size limit and a nesting limit, so callers get a bounded tree or a
 * message in Korean. All three entry points go through read, which checks the size first and then
 * feeds nlohmann's event parser into a builder that counts depth. They differ only in which
 * failures they report and how.
 */
#include "util/json_read.hpp"

#include <string>

namespace mv {

namespace {

using Json = nlohmann::json;

// nlohmann's tree builder with a count of open arrays and objects: the parser itself keeps its state on
// the heap, so stopping at the limit is enough to keep deep text away from every recursive walk.
class DepthLimitedBuilder {
public:
    // The builder writes straight into root, which must outlive it. Passing false makes syntax
    // errors a failed result instead of an exception.
    explicit DepthLimitedBuilder(Json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return dom_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return dom_.number_float(value, text); }
    bool string(Json::string_t& value) { return dom_.string(value); }
    bool binary(Json::binary_t& value) { return dom_.binary(value); }
    bool key(Json::string_t& value) { return dom_.key(value); }
    bool start_object(std::size_t size) { return open() && dom_.start_object(size); }
    bool start_array(std::size_t size) { return open() && dom_.start_array(size); }
    bool end_object() { return close() && dom_.end_object(); }
    bool end_array() { return close() && dom_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        // Kept because the tree builder, with exceptions off, drops the parser's explanation.
        detail_ = error.what();
        return dom_.parse_error(position, token, error);
    }

    bool tooDeep() const { return tooDeep_; }
    const std::string& detail() const { return detail_; }

private:
    // Runs before the tree builder sees the container, so one beyond the limit is never added.
    // With a limit of 2, "[[[" stops at the third bracket; returning false ends the parse.
    bool open() {
        if (++depth_ <= kMaxJsonDepth) return true;
        tooDeep_ = true;
        return false;
    }
    bool close() {
        --depth_;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    std::size_t depth_ = 0;
    bool tooDeep_ = false;
    std::string detail_;
};

struct Reading {
    Json value;
    Error error;
    bool beyondLimits = false;
};

Reading read(std::string_view text) {
    Reading out;
    if (text.size() > kMaxJsonBytes) {
        // Shifting by 20 turns bytes into MiB, for example 4194304 into 4.
        out.error.message = "JSON이 너무 큽니다 (최대 " + std::to_string(kMaxJsonBytes >> 20) + "MiB)";
        out.beyondLimits = true;
        return out;
    }
    DepthLimitedBuilder builder(out.value);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    // Tested before the parse result, because stopping for depth also makes sax_parse return false
    // and would otherwise be reported as a syntax error.
    if (builder.tooDeep()) {
        out.error.message = "JSON이 너무 깊게 중첩되어 있습니다 (최대 " + std::to_string(kMaxJsonDepth) + "단계)";
        out.beyondLimits = true;
    } else if (!parsed) {
        out.error.message = "JSON 형식이 아닙니다" + (builder.detail().empty() ? std::string() : ": " + builder.detail());
    }
    return out;
}

}  // namespace

Result<Json> readJson(std::string_view text) {
    Reading reading = read(text);
    // The message is the only sign of failure, so read must set a non-empty one on every failing
    // path; the partly built value is then dropped.
    if (!reading.error.message.empty()) return std::unexpected(std::move(reading.error));
    return std::move(reading.value);
}

// Malformed text within the limits passes; only size and depth are judged. It costs a full parse
// whose tree is thrown away.
Status checkJsonLimits(std::string_view text) {
    Reading reading = read(text);
    if (reading.beyondLimits) return std::unexpected(std::move(reading.error));
    return {};
}

Json readJsonOrDiscarded(std::string_view text) {
    auto parsed = readJson(text);
    return parsed ? std::move(*parsed) : Json(Json::value_t::discarded);
}

}  // namespace mv
