// The engine's result type: a value or an error, never an exception.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace quarrix {

class QuarrixError;

template <class T, class E = QuarrixError>
using Result = std::expected<T, E>;

// `return Err{error};` reads as the failure branch of any Result whose error type the
// given error converts into.
template <class E>
struct Err : std::unexpected<E> {
    using std::unexpected<E>::unexpected;
};
template <class E>
Err(E) -> Err<E>;

}  // namespace quarrix

// Yields the value of a Result, or returns its error (converted to the enclosing function's
// error type) from the enclosing function. A statement expression: g++ and clang only.
#define QX_TRY(expr)                                                         \
    ({                                                                       \
        auto&& qx_try_result_ = (expr);                                      \
        if (!qx_try_result_.has_value()) [[unlikely]] {                      \
            return ::quarrix::Err{std::move(qx_try_result_).error()};        \
        }                                                                    \
        std::move(qx_try_result_).value();                                   \
    })
