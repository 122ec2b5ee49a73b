// Names of documents that come from the interface, and the small file writes of the conversions.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv::documents {

// The last path element of a name that may use either kind of slash ("document" for an empty one).
std::string baseName(const std::string& name);

// The extension of `name` from its last dot, lower-cased; "" when there is no dot or a slash comes
// after it.
std::string extensionOf(const std::string& name);

// `base` without its extension (from its last dot).
std::string stemOf(const std::string& base);

// The extension of `name` lower-cased when it is 1 to 7 letters or digits, else "": all of an outside
// name that reaches the disk.
std::string safeExtension(const std::string& name);

// Writes `bytes` to `file` (created or truncated); the error is the system's reason.
Status writeFile(const std::filesystem::path& file, std::string_view bytes);

}  // namespace mv::documents
