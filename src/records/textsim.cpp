/*
 * Scores how much a draft overlaps with other texts, using numbers that stand for neighbouring
 * characters. ComputeRecordSimilarity unpacks the peers and hands them to Match, which turns each
 * text into a set through bigrams and normalize and compares the sets with jaccard. No state is
 * kept between calls. The sets must stay sorted and free of duplicates all the way, because
 * jaccard relies on both.
 */
#include "records/textsim.hpp"
#include "util/json_read.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace mv::textsim {

std::u32string normalize(std::string_view text) {
    std::u32string out;
    // Only a first guess at the size: ASCII needs one byte per code point and Hangul syllables
    // three, so the string may still grow.
    out.reserve(text.size() / 2);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past what it read, also for a broken sequence, so the loop always
        // advances.
        U8_NEXT(bytes, i, length, c);
        // A broken byte sequence is a replacement character, a symbol: it does not count.
        if (c < 0) continue;
        if (u_isUWhiteSpace(c) != 0) continue;
        if ((U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0) continue;
        // The simple mapping gives one code point for one, so lower-casing never changes the
        // number of pairs: "A-b C" becomes "abc".
        out.push_back(static_cast<char32_t>(u_tolower(c)));
    }
    return out;
}

std::vector<std::uint64_t> bigrams(std::string_view text) {
    const std::u32string points = normalize(text);
    std::vector<std::uint64_t> pairs;
    if (points.empty()) return pairs;
    // Code points fit in 21 bits; a lone code point is marked apart so it never equals a pair.
    constexpr std::uint64_t kSingle = 1ull << 63;
    if (points.size() == 1) {
        // A pair fills at most 42 bits, which leaves bit 63 free for this mark.
        pairs.push_back(kSingle | points[0]);
        return pairs;
    }
    pairs.reserve(points.size() - 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        pairs.push_back((static_cast<std::uint64_t>(points[i]) << 21) | points[i + 1]);
    // Sorting brings equal pairs together for unique and gives jaccard its order. "abab" yields
    // ab, ba, ab and ends as the two pairs ab and ba.
    std::ranges::sort(pairs);
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

namespace {

// Walks both sorted sets at once, always advancing the side with the smaller pair. "abcd" has ab,
// bc, cd and "abce" has ab, bc, ce: 2 are shared, so the result is 2 / (3 + 3 - 2) = 0.5, which is
// below kHighOverlap.
double jaccard(const std::vector<std::uint64_t>& first, const std::vector<std::uint64_t>& second) {
    // Also keeps two empty sets from dividing zero by zero.
    if (first.empty() || second.empty()) return 0;
    std::size_t shared = 0;
    for (auto a = first.begin(), b = second.begin(); a != first.end() && b != second.end();) {
        if (*a < *b) {
            ++a;
        } else if (*b < *a) {
            ++b;
        } else {
            ++shared;
            ++a;
            ++b;
        }
    }
    return static_cast<double>(shared) / static_cast<double>(first.size() + second.size() - shared);
}

}  // namespace

double Similarity(std::string_view a, std::string_view b) { return jaccard(bigrams(a), bigrams(b)); }

MatchResult Match(std::string_view text, const std::vector<std::string>& candidates) {
    // The text's pairs are the same for every candidate.
    const auto own = bigrams(text);
    MatchResult best;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const double score = jaccard(own, bigrams(candidates[i]));
        if (score > best.score) best = {static_cast<int>(i), score};
    }
    return best;
}

}  // namespace mv::textsim

namespace mv {

std::string ComputeRecordSimilarity(std::string_view draft, std::string_view peersJson) {
    std::vector<std::string> peers;
    if (!peersJson.empty()) {
        const auto parsed = readJsonOrDiscarded(peersJson);
        if (parsed.is_array())
            for (const auto& peer : parsed)
                // Elements that are not texts are skipped like empty texts.
                if (peer.is_string() && !peer.get_ref<const std::string&>().empty()) peers.push_back(peer);
    }
    // The index counts the kept texts: with the peers ["", "abc"], "abc" has index 0. Without any
    // peers the score stays 0 and the index -1, so individuality is 1.
    const auto best = textsim::Match(draft, peers);
    return nlohmann::json{{"max_similarity", best.score},
                          {"peer_index", best.index},
                          {"individuality", 1 - best.score},
                          {"high_overlap", best.score >= kHighOverlap}}
        .dump();
}

}  // namespace mv
