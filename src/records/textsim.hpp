// How much two school-record texts overlap: the Jaccard index of their sets of adjacent character pairs,
// after white space, punctuation and symbols are gone and letters are lower-cased. It needs no word
// segmentation, so Korean works as well as any script. Used to warn when a draft reads like a
// classmate's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv::textsim {

// The code points that count: no white space, punctuation (P) or symbols (S), simple lower case.
std::u32string normalize(std::string_view text);

// The pairs of adjacent code points of the normalised text (one pair per distinct pair); a text of one
// code point gives that code point alone, an empty one nothing. Each pair is packed into one number; the
// set is kept sorted, so two sets meet in one pass.
std::vector<std::uint64_t> bigrams(std::string_view text);

// Jaccard index of the two texts' bigrams, 0 when either has none.
double Similarity(std::string_view a, std::string_view b);

struct MatchResult {
    int index = -1;  // best candidate, -1 when none scored above 0
    double score = 0;
};

// The candidate most like `text`; ties keep the earlier one.
MatchResult Match(std::string_view text, const std::vector<std::string>& candidates);

}  // namespace mv::textsim

namespace mv {

inline constexpr double kHighOverlap = 0.6;

// The draft against its peers (a JSON text of an array of texts; empty texts skipped): JSON text of
// {max_similarity, peer_index, individuality, high_overlap}. Never fails: unreadable peers count as none.
std::string ComputeRecordSimilarity(std::string_view draft, std::string_view peersJson);

}  // namespace mv
