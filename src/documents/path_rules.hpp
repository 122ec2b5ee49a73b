// Which files the interface may name for reading or writing: one a file dialog of this run returned, or
// one inside the program's own folders (its data folder and the temporary folders it made).
#pragma once

#include <string>

namespace mv {

class App;

namespace documents {

bool mayUseDocumentPath(const App& app, const std::string& path);

// The teacher's error for a path outside those places.
inline constexpr const char* kPathRefused = "열 수 없는 위치의 파일입니다. 파일 선택 창에서 문서를 골라 주세요";

}  // namespace documents

}  // namespace mv
