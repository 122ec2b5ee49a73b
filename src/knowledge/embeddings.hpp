// Embedding vectors from the local model server for the semantic half of the knowledge search, their
// stored form (a JSON array of numbers) and the cosine similarity that compares them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/cancel.hpp"
#include "util/result.hpp"

namespace mv::knowledge {

inline constexpr const char* kEmbeddingModel = "nomic-embed-text";
inline constexpr const char* kEmbeddingKeepAlive = "60m";

// One vector per text, in the order of the texts (POST /api/embed). No time-out: the request waits as
// long as the model server takes. `cancel` may be empty.
Result<std::vector<std::vector<double>>> getLocalEmbeddingsBatch(const CancelHandle& cancel,
                                                                 const std::vector<std::string>& texts);

// The vector of one text (POST /api/embeddings). An answer without a vector gives an empty one, which
// callers take as no embedding.
Result<std::vector<double>> getLocalEmbedding(const CancelHandle& cancel, std::string_view text);

// 0 for vectors of different lengths (another model's), empty vectors and zero vectors.
double cosineSim(std::span<const double> a, std::span<const double> b);

// The stored form: a JSON array with each number in the shortest text that reads back to the same value.
std::string encodeEmbedding(std::span<const double> vector);

// Reads a stored vector into `out` (as 32-bit floats, the form the search scans); false, with `out`
// empty, when the text is no JSON array of numbers.
bool decodeStoredEmbedding(std::string_view json, std::vector<float>& out);

}  // namespace mv::knowledge
