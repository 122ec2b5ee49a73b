// Embedding vectors from the local model server for the semantic half of the knowledge search, their
// stored form and the cosine similarity that compares them.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The stored form of a vector (`rag_embeddings.embedding`): a header of four bytes holding the format
// version as a little-endian integer, then the values as little-endian 32-bit floats, the precision the
// search scans in. Stores written by earlier versions hold the vector's JSON text instead (an array of
// numbers); such rows are still read, and rewritten in the binary form when the cache loads them.
inline constexpr std::uint32_t kVectorFormat = 1;
inline constexpr std::size_t kVectorHeaderBytes = 4;

// The values a model's vector is stored and searched with: each one as a 32-bit float, a value that is
// no number as 0 (as the JSON form always wrote it).
std::vector<float> storedValues(std::span<const double> vector);

std::vector<std::byte> encodeVectorBlob(std::span<const float> vector);

enum class StoredForm { binary, json, unreadable };

// Reads a stored vector, in either form, into `out` (reused across rows: the cache reads thousands).
// An unreadable one (another format version, a damaged length, a text that is no JSON array of
// numbers) leaves `out` empty: the chunk is then found by keywords only.
StoredForm decodeStoredVector(std::span<const std::byte> stored, std::vector<float>& out);

// The JSON form's reader: false, with `out` empty, when the text is no JSON array of numbers.
bool decodeStoredEmbedding(std::string_view json, std::vector<float>& out);

}  // namespace mv::knowledge
