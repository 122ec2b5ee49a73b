// Cuts a knowledge document's Markdown into the chunks that the index stores and embeds, each with the
// heading path it sits under, and names texts by a short hash (wiki page ids).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mv::knowledge {

// One chunk of a document as indexed.
struct chunkResult {
    std::string text;            // "[" heading path "]\n" + displayText: what is indexed and embedded
    std::string displayText;     // the chunk's own text
    std::string headingContext;  // the heading path, parts joined with " > "
    int index = 0;               // position within the whole document, from 0

    bool operator==(const chunkResult&) const = default;
};

// Chunk sizes of the index: at most about 400 characters a chunk, 100 carried over into the next.
inline constexpr std::size_t kChunkMaxChars = 400;
inline constexpr std::size_t kChunkOverlapChars = 100;
// Sections and final pieces shorter than this say too little to be found on their own.
inline constexpr std::size_t kChunkMinChars = 50;

// The text with Markdown table syntax removed: separator rows (and any line of two or more dashes)
// dropped, the cells of a row kept apart by two spaces.
std::string cleanMarkdownTablesForIndex(std::string_view markdown);

// Sections at the "#", "##" and "###" headings, cut into chunks of at most `maxChars` characters with
// `overlapChars` characters of the previous piece carried into the next. `startHeading` (the document
// title) is the heading path of the text before the first heading.
std::vector<chunkResult> splitMarkdownChunks(std::string_view markdown, std::string_view startHeading,
                                             std::size_t maxChars, std::size_t overlapChars);

// 8 lower-case hexadecimal digits of h = h*31 + byte (modulo 2^32) over the first 3000 bytes of `text`.
// Ids made from it (wiki pages) must stay as they are; whether a document changed is told by
// documentHash, which reads the whole text.
std::string simpleHash(std::string_view text);

// The hash stored with an indexed document (`doc_hash`): SHA-256 of the whole text, so an edit anywhere
// in a long document gets it indexed again.
std::string documentHash(std::string_view text);

}  // namespace mv::knowledge
