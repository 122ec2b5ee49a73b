// Errors as values: every fallible operation returns Result<T>, whose error carries the text a teacher sees.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace mv {

struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

// Result<void> for operations that only succeed or fail.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace mv

// Early return on failure: `auto value = MV_TRY(readThing());`. Uses a GNU statement expression, which
// g++ and clang both accept.
#define MV_TRY(expr)                                                   \
    ({                                                                 \
        auto mv_try_result_ = (expr);                                  \
        if (!mv_try_result_) return std::unexpected(mv_try_result_.error()); \
        std::move(*mv_try_result_);                                    \
    })

// The same for a Status (no value).
#define MV_TRY_STATUS(expr)                                            \
    do {                                                               \
        auto mv_try_status_ = (expr);                                  \
        if (!mv_try_status_) return std::unexpected(mv_try_status_.error()); \
    } while (0)
