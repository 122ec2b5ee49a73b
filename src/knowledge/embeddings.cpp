#include "knowledge/embeddings.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "ai/ollama_client.hpp"

namespace mv::knowledge {

Result<std::vector<std::vector<double>>> getLocalEmbeddingsBatch(const CancelHandle& cancel,
                                                                 const std::vector<std::string>& texts) {
    ollama::CallOptions call;
    call.cancel = cancel;
    const auto reply = MV_TRY(ollama::embed(kEmbeddingModel, texts, kEmbeddingKeepAlive, call));
    if (reply.status != 200) return fail("embed API status " + std::to_string(reply.status));
    auto vectors = ollama::decodeEmbeddings(reply.json);
    if (!vectors) return fail("embed API answer is not a list of vectors");
    if (vectors->size() != texts.size())
        return fail("embed count mismatch: want " + std::to_string(texts.size()) + " got " +
                    std::to_string(vectors->size()));
    return std::move(*vectors);
}

Result<std::vector<double>> getLocalEmbedding(const CancelHandle& cancel, std::string_view text) {
    ollama::CallOptions call;
    call.cancel = cancel;
    // The status is not examined: an error answer (model not installed) reads as no vector.
    const auto reply = MV_TRY(ollama::embeddings(kEmbeddingModel, text, kEmbeddingKeepAlive, call));
    auto vector = ollama::decodeEmbedding(reply.json);
    if (!vector) return fail("embeddings API answer is not a vector");
    return std::move(*vector);
}

double cosineSim(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double dot = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    if (aa == 0 || bb == 0) return 0;
    return dot / (std::sqrt(aa) * std::sqrt(bb));
}

std::string encodeEmbedding(std::span<const double> vector) {
    std::string out;
    out.reserve(vector.size() * 12 + 2);
    out += '[';
    char number[32];
    for (std::size_t i = 0; i < vector.size(); ++i) {
        if (i > 0) out += ',';
        // JSON has no text for these; a zero keeps the array readable (a model never sends them).
        const double value = std::isfinite(vector[i]) ? vector[i] : 0.0;
        const auto [end, ec] = std::to_chars(number, number + sizeof(number), value);
        out.append(number, ec == std::errc() ? end : number);
    }
    out += ']';
    return out;
}

bool decodeStoredEmbedding(std::string_view json, std::vector<float>& out) {
    // A hand-rolled reader: warming the cache reads thousands of these arrays, and a general JSON parser
    // spends most of its time building a tree that is thrown away at once.
    out.clear();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const char* p = json.data();
    const char* const end = p + json.size();
    const auto skipBlanks = [&] {
        while (p != end && isBlank(*p)) ++p;
    };
    const auto failed = [&] {
        out.clear();
        return false;
    };
    skipBlanks();
    if (p == end || *p != '[') return failed();
    ++p;
    skipBlanks();
    if (p != end && *p == ']') {
        ++p;
        skipBlanks();
        return p == end ? true : failed();
    }
    for (;;) {
        skipBlanks();
        // JSON numbers start with a minus or a digit; this also keeps out "inf" and "nan".
        if (p == end || !(*p == '-' || (*p >= '0' && *p <= '9'))) return failed();
        double value = 0;
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc()) return failed();
        out.push_back(static_cast<float>(value));
        p = next;
        skipBlanks();
        if (p == end) return failed();
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p != ']') return failed();
        ++p;
        skipBlanks();
        return p == end ? true : failed();
    }
}

}  // namespace mv::knowledge
