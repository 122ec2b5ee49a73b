/*
 * Fetches text embeddings through the Ollama client, compares vectors, and converts them to and
 * from the bytes kept in the store. Vectors arrive as doubles and pass through storedValues to
 * become the floats that encodeVectorBlob takes. On the way back, decodeStoredVector checks the
 * header and hands anything without the binary one to decodeStoredEmbedding. The functions share
 * no state; both decoders clear the caller's buffer first and leave it empty on failure.
 */
#include "knowledge/embeddings.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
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
    // Callers match vectors to texts by position, so a shorter or longer answer is refused whole
    // rather than paired with the wrong texts.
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

// One pass gathers the dot product and both sums of squares. For (3,4) and (4,3) that is 24, 25
// and 25, giving 24 / (5 * 5) = 0.96.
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
    // A zero vector has no direction, and dividing by its norm would give NaN, which breaks
    // ordering by score.
    if (aa == 0 || bb == 0) return 0;
    return dot / (std::sqrt(aa) * std::sqrt(bb));
}

std::vector<float> storedValues(std::span<const double> vector) {
    std::vector<float> out;
    out.reserve(vector.size());
    // A NaN or infinity becomes 0 instead of being skipped, so the vector keeps its length and the
    // other values keep their positions.
    for (const double value : vector) out.push_back(std::isfinite(value) ? static_cast<float>(value) : 0.0f);
    return out;
}

std::vector<std::byte> encodeVectorBlob(std::span<const float> vector) {
    // Three floats take 4 + 3 * 4 = 16 bytes; an empty vector still gets its header.
    std::vector<std::byte> out(kVectorHeaderBytes + vector.size() * sizeof(float));
    const auto put = [&](std::size_t at, std::uint32_t word) {
        // Swapping on big-endian machines keeps the stored bytes the same everywhere, so a store
        // can move between machines.
        if constexpr (std::endian::native == std::endian::big) word = std::byteswap(word);
        std::memcpy(out.data() + at, &word, sizeof word);
    };
    put(0, kVectorFormat);
    if constexpr (std::endian::native == std::endian::little) {
        // An empty span may have a null data pointer, which memcpy must not be given even for zero
        // bytes.
        if (!vector.empty())
            std::memcpy(out.data() + kVectorHeaderBytes, vector.data(), vector.size() * sizeof(float));
    } else {
        for (std::size_t i = 0; i < vector.size(); ++i)
            put(kVectorHeaderBytes + i * sizeof(float), std::bit_cast<std::uint32_t>(vector[i]));
    }
    return out;
}

StoredForm decodeStoredVector(std::span<const std::byte> stored, std::vector<float>& out) {
    // Clearing keeps the capacity, so a buffer reused across rows seldom allocates again.
    out.clear();
    const auto word = [&](std::size_t at) {
        std::uint32_t value;
        // Copying the bytes out avoids a misaligned read, as the stored bytes need not start on a
        // four-byte boundary.
        std::memcpy(&value, stored.data() + at, sizeof value);
        if constexpr (std::endian::native == std::endian::big) value = std::byteswap(value);
        return value;
    };
    // A JSON text starts with a blank or "[", never with the header's first byte.
    if (stored.size() < kVectorHeaderBytes || word(0) != kVectorFormat) {
        // A blob with another format version also comes this way and ends as unreadable once the
        // text fails to parse as an array.
        const std::string_view text(reinterpret_cast<const char*>(stored.data()), stored.size());
        return decodeStoredEmbedding(text, out) ? StoredForm::json : StoredForm::unreadable;
    }
    // The values must fill whole floats: 14 bytes leave 10 after the header, and 10 % 4 = 2, so
    // the row is unreadable. A bare header passes as a binary vector with no values.
    if ((stored.size() - kVectorHeaderBytes) % sizeof(float) != 0) return StoredForm::unreadable;
    const std::size_t n = (stored.size() - kVectorHeaderBytes) / sizeof(float);
    out.resize(n);
    if constexpr (std::endian::native == std::endian::little) {
        if (n > 0) std::memcpy(out.data(), stored.data() + kVectorHeaderBytes, n * sizeof(float));
    } else {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = std::bit_cast<float>(word(kVectorHeaderBytes + i * sizeof(float)));
    }
    return StoredForm::binary;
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
    // Values read before the error are dropped too, so a caller never sees half a vector.
    const auto failed = [&] {
        out.clear();
        return false;
    };
    skipBlanks();
    if (p == end || *p != '[') return failed();
    ++p;
    skipBlanks();
    // The empty array is handled before the loop, which demands a number first; it succeeds with
    // `out` empty.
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
        // from_chars ignores the locale and stops at `end`, so the text needs no terminating zero.
        // A number outside the range of double sets `ec` and fails the whole array.
        const auto [next, ec] = std::from_chars(p, end, value);
        if (ec != std::errc()) return failed();
        out.push_back(static_cast<float>(value));
        p = next;
        skipBlanks();
        if (p == end) return failed();
        if (*p == ',') {
            ++p;
            // Back at the top a number must follow, so a trailing comma as in "[1,]" fails there.
            continue;
        }
        if (*p != ']') return failed();
        ++p;
        skipBlanks();
        // Only blanks may follow the closing bracket: "[1, 2] " is read, "[1, 2] x" is refused and
        // `out` emptied.
        return p == end ? true : failed();
    }
}

}  // namespace mv::knowledge
