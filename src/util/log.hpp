// The one line logger: date and time, then the message; everything also lands in the log ring.
#pragma once

#include <utility>

#include <spdlog/spdlog.h>

namespace mv {

template <class... A>
void logLine(spdlog::format_string_t<A...> format, A&&... args) {
    spdlog::info(format, std::forward<A>(args)...);
}

}  // namespace mv
