// The engine's result type: a value or an error, never an exception.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

namespace quarrix {

class QuarrixError;

// std::expected that may not be dropped: a call whose failure nobody looks at does not
// compile in CI. Everything else is std::expected's own.
template <class T, class E = QuarrixError>
class [[nodiscard]] Result : public std::expected<T, E> {
  public:
    using std::expected<T, E>::expected;
    using std::expected<T, E>::operator=;

    constexpr Result(const std::expected<T, E>& other) : std::expected<T, E>(other) {}
    constexpr Result(std::expected<T, E>&& other) : std::expected<T, E>(std::move(other)) {}
};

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
