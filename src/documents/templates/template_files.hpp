// Where form templates keep their files: the "templates" folder in the data folder (the uploaded source
// forms) and "results" inside it (the filled documents), and the one rule for reading a source file
// named by the interface or by a stored row: it must really lie inside that folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv::templates {

namespace fs = std::filesystem;

// The "templates" folder, created (mode 0755) when it is missing.
Result<fs::path> ensureTemplateSourceDir();

// "results" inside it, created the same way.
Result<fs::path> ensureTemplateResultsDir();

// The base name an uploaded form is kept under: the last path element of `fileName` (either slash), or
// "template.hwpx" when that is empty or ".".
std::string uploadBaseName(std::string_view fileName);

// The kept source file's name: the first 16 hexadecimal characters of SHA-256 over the base name and
// the whole content, "_", the base name. The same form uploaded again shares the file; two different
// forms with one name do not.
std::string keptSourceName(std::string_view baseName, std::string_view content);

// True when `path` names an existing regular file whose real location (symbolic links resolved) is
// inside the "templates" folder.
bool insideTemplateDir(const std::string& path);

// The teacher's error for a source path outside the folder.
inline constexpr const char* kSourceRefused = "템플릿 폴더 밖의 파일은 원본으로 쓸 수 없습니다. 원본을 다시 업로드해 주세요.";

// The error of every template operation that needs the main store while it is not open.
inline constexpr const char* kStoreNotOpen = "로컬 DB 미초기화";

}  // namespace mv::templates
