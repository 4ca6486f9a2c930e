// Result<T>: a value or a common::Error, built on std::expected.
//
//   common::Result<int> parse(...);
//   QD_TRY_ASSIGN(n, parse(text));          // returns the error on failure
//   QD_TRY(store.save(n));                 // for Result<void>
//   return common::fail("Book not found");
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "common/error.h"

namespace common {

template <class T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

inline std::unexpected<Error> fail(std::string message, Error cause) {
    return std::unexpected<Error>(Error(std::move(message), std::move(cause)));
}

inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }

inline Status ok() { return {}; }

// Adds an outer message to a failed result; a success passes through.
template <class T>
Result<T> with_context(Result<T> result, std::string outer) {
    if (result) return result;
    return std::unexpected<Error>(std::move(result).error().context(std::move(outer)));
}

}  // namespace common

#define QD_CONCAT_INNER(a, b) a##b
#define QD_CONCAT(a, b) QD_CONCAT_INNER(a, b)

// Evaluates a Result expression and returns its error from the enclosing function.
#define QD_TRY(expr)                                                              \
    do {                                                                          \
        auto&& qd_try_result_ = (expr);                                           \
        if (!qd_try_result_) return std::unexpected(std::move(qd_try_result_).error()); \
    } while (0)

// Declares `lhs` (e.g. `auto x` or `std::string x`) from a Result's value, or
// returns its error from the enclosing function.
#define QD_TRY_ASSIGN(lhs, expr) QD_TRY_ASSIGN_IMPL(QD_CONCAT(qd_try_result_, __LINE__), lhs, expr)
#define QD_TRY_ASSIGN_IMPL(tmp, lhs, expr)                       \
    auto&& tmp = (expr);                                         \
    if (!tmp) return std::unexpected(std::move(tmp).error());    \
    lhs = std::move(*tmp)
