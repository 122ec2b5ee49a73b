// Bare calls to the local model: a plain generation without the gateway's routing, safety prompt and
// filters, the two-pass proof-reading of local answers, and keyword extraction for searches.
#pragma once

#include <string>
#include <string_view>

#include "util/cancel.hpp"
#include "util/result.hpp"

namespace mv {

class App;

// One blocking chat with the local model server (180 s); the model's text, or why there is none.
// A cancel through `cancel` ends the call with an error.
Result<std::string> generateAISyncLocalOnly(App& app, std::string_view model, std::string_view prompt,
                                            const CancelHandle& cancel = {});

// Two proof-reading passes by the same model; a pass that fails or answers nothing keeps the text it
// was given, so this never fails. Once `cancel` is set no further pass starts.
std::string refineLocalSentence(App& app, std::string_view model, std::string_view text,
                                const CancelHandle& cancel = {});

// Two or three search nouns of `sentence`, separated by blanks; the sentence itself when no local
// model could give them.
std::string ExtractKeywordsLocalAI(App& app, std::string_view sentence);

}  // namespace mv
