// Stores as earlier versions wrote them: each vector as the bytes of its JSON text, an array with each
// number in the shortest text that reads back to the same value.
#pragma once

#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "util/sqlite.hpp"

namespace mv::test {

inline std::string legacyVectorText(std::span<const double> vector) {
    std::string out = "[";
    char number[32];
    for (std::size_t i = 0; i < vector.size(); ++i) {
        if (i > 0) out += ',';
        const double value = std::isfinite(vector[i]) ? vector[i] : 0.0;
        const auto [end, ec] = std::to_chars(number, number + sizeof(number), value);
        out.append(number, ec == std::errc() ? end : number);
    }
    return out + "]";
}

// Writes the vector of chunk `chunkID` in the JSON form, replacing whatever is stored.
inline Status storeLegacyVector(Connection& c, const std::string& chunkID, std::span<const double> vector) {
    const std::string text = legacyVectorText(vector);
    MV_TRY(c.run("INSERT OR REPLACE INTO rag_embeddings (chunk_id, embedding) VALUES (?, ?)", chunkID,
                 BlobRef{std::as_bytes(std::span(text))}));
    return {};
}

}  // namespace mv::test
