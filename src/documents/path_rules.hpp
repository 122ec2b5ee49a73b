// Which files the interface may name for reading or writing: one a file dialog of this run returned, one
// the program wrote itself in this run, or one inside the program's own folders (its data folder and the
// temporary folders it made). Paths are judged as they really are on disk (links followed), and the
// program's own files (stores, key and secrets, replica, update folders) are never among them.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace mv {

class App;

namespace documents {

bool mayUseDocumentPath(const App& app, const std::string& path);

// Where a document asked for at `path` is really written: its folder with every link resolved, joined
// with its own name, which must not be a link or anything but a plain file. Refused (with the teacher's
// error) under the same rule as mayUseDocumentPath, judged on that real place.
Result<std::filesystem::path> documentWriteTarget(const App& app, const std::string& path);

// Puts the finished document `from` at `target` (an answer of documentWriteTarget) through a temporary
// file in the target's folder and a rename, so the write never follows a link and never leaves a torn
// file under the name.
Status placeDocument(const std::filesystem::path& from, const std::filesystem::path& target);

// Writes the document asked for at `path` by way of a private work folder: `write` makes it at the
// staged path it is given (named "document" + `extension`); then it is placed at the real target and
// remembered as written by this run. A refusal gives the teacher's error, a failed `write` its own error,
// a failed placement `placeFailed`. The answer is the real target.
Result<std::filesystem::path> writeDocumentVia(App& app, const std::string& path, std::string_view extension,
                                               std::string_view placeFailed,
                                               const std::function<Status(const std::filesystem::path&)>& write);

// True when `real` (a resolved path) is one of the program's own files or lies in one of its own
// folders that no document operation may touch.
bool isProgramFile(const std::filesystem::path& real);

// The teacher's error for a path outside those places.
inline constexpr const char* kPathRefused = "열 수 없는 위치의 파일입니다. 파일 선택 창에서 문서를 골라 주세요";
inline constexpr const char* kNameTooLong = "파일 이름이 너무 깁니다. 더 짧은 이름으로 저장해 주세요";

}  // namespace documents

}  // namespace mv
