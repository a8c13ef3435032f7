// Errors as values: a small expected-like type for C++20.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace vorna {

// Carries either a value or an error text back through return values. Functions return a plain
// value, success() or make_error(), which convert implicitly to Result; callers test it before
// reading, since value() needs success and error() needs failure.
struct Error {
  std::string message;
};

// The Error type is what marks failure: a bare string returned as Result<std::string> would count
// as success.
inline Error make_error(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // With asserts compiled out, std::get still throws std::bad_variant_access on a failed result.
  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(state_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  // With asserts compiled out, a successful result gives an empty Error here, where the general
  // template throws.
  const Error& error() const { assert(!ok_); return error_; }
  const std::string& message() const { return error().message; }

 private:
  Error error_;
  bool ok_ = true;
};

inline Result<void> success() { return {}; }

}  // namespace vorna
