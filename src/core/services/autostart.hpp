// Registration of the program to start when the teacher logs in.
#pragma once

namespace mv {

// The entry's name, as the product has always registered it.
inline constexpr const char* kStartAtLoginName = "MarovintaTeacher";

// Points the entry at this program's resolved path; does nothing when it already does, and ignores
// every failure.
void registerStartAtLogin();

}  // namespace mv
