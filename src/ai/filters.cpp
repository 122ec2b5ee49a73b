/*
 * Masks the words of a fixed list in a text. cleanProfanity copies its input and makes one pass
 * per word in list order, each pass working on what the one before left. The patterns are compiled
 * at the first call and shared by later ones.
 */
#include "ai/filters.hpp"

#include <array>
#include <memory>
#include <vector>

#include <re2/re2.h>

namespace mv {

namespace {

// Longer words that contain a shorter one ("개지랄", "지랄") come first, so the longer is masked whole.
constexpr std::array<const char*, 13> kWords = {"시발", "씨발", "병신", "개새끼", "좆",     "존나",  "썅",
                                                "개지랄", "지랄", "엠창", "느금마", "머저리", "또라이"};

struct WordPattern {
    std::string word;
    std::unique_ptr<RE2> pattern;  // case-blind; null when it did not compile
};

// The static local is initialised once, even when several threads make the first call together.
const std::vector<WordPattern>& patterns() {
    static const std::vector<WordPattern> compiled = [] {
        std::vector<WordPattern> out;
        RE2::Options options;
        options.set_case_sensitive(false);
        options.set_log_errors(false);
        for (const char* word : kWords) {
            auto re = std::make_unique<RE2>(RE2::QuoteMeta(word), options);
            if (!re->ok()) re.reset();
            out.push_back({word, std::move(re)});
        }
        return out;
    }();
    return compiled;
}

// `word` must not be empty, or the text would grow without end. The search resumes behind the
// inserted text, so `by` is not scanned again.
void replaceExact(std::string& text, std::string_view word, std::string_view by) {
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size())) {
        text.replace(at, word.size(), by);
    }
}

}  // namespace

std::string cleanProfanity(std::string_view text) {
    std::string out(text);
    for (const auto& p : patterns()) {
        if (p.pattern) RE2::GlobalReplace(&out, *p.pattern, "***");
        else replaceExact(out, p.word, "***");
    }
    return out;
}

}  // namespace mv
