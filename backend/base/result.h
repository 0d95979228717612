// Result<T>: a value or an Error. Result<void> (alias Status) carries only
// success or an Error.
#pragma once

#include <optional>
#include <utility>
#include <variant>

#include "base/error.h"

namespace vellomar::base {

// Both constructors are implicit, so a function can return either a T or an Error as it is.
// Callers must test ok() first: value() on a failure and error() on a success throw
// std::bad_variant_access.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Chosen for a temporary or a moved Result, so the value can be moved out instead of copied.
  T&& value() && { return std::get<0>(std::move(v_)); }
  // Copies the held value and leaves the Result unchanged.
  T valueOr(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& { return std::get<1>(v_); }
  Error&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Here an empty optional means success. error() must be called only after a failure, since
// dereferencing an empty optional is undefined behaviour and does not throw.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : err_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

inline Status okStatus() { return {}; }

}  // namespace vellomar::base
