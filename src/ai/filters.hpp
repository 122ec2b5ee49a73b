// The output filter every generated text passes before a teacher sees it.
#pragma once

#include <string>
#include <string_view>

namespace mv {

// Replaces each listed swear word, wherever it occurs (inside longer words too), by "***".
std::string cleanProfanity(std::string_view text);

}  // namespace mv
