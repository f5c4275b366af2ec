#pragma once

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace tagsmith {

// The error side of a Result, built with fail(error).
template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<std::decay_t<E>> fail(E&& error) {
  return Failure<std::decay_t<E>>{std::forward<E>(error)};
}

// A value or an error. Every fallible function returns one; no exception crosses a layer.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F> failure) : state_(std::in_place_index<1>, E(std::move(failure.error))) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class F, class = std::enable_if_t<std::is_constructible_v<E, F&&>>>
  Result(Failure<F> failure) : error_(E(std::move(failure.error))) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace tagsmith

#define TAGSMITH_CONCAT_INNER(a, b) a##b
#define TAGSMITH_CONCAT(a, b) TAGSMITH_CONCAT_INNER(a, b)

// TRY(expr): evaluates a Result<void, E>-like expression and returns its error from the caller.
#define TRY(expr)                                                              \
  do {                                                                         \
    auto&& try_result_ = (expr);                                               \
    if (!try_result_) return ::tagsmith::fail(std::move(try_result_).error()); \
  } while (false)

// TRY_ASSIGN(decl, expr): evaluates a Result<T, E>, returns its error, or moves its value into
// decl.
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(TAGSMITH_CONCAT(try_result_, __LINE__), decl, expr)
// decl is a declaration, so it cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TRY_ASSIGN_IMPL(tmp, decl, expr)                     \
  auto tmp = (expr);                                         \
  if (!tmp) return ::tagsmith::fail(std::move(tmp).error()); \
  decl = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
