// Where nonces come from: the operating system's cryptographic random source, or any callable
// a caller passes in (tests use a deterministic one).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

namespace vorna::pages {

// 8 bytes from the system's cryptographic generator (getrandom(2) on Linux, ProcessPrng on
// Windows), read in machine byte order. Safe from any thread. Stops the process if the system
// generator is unusable: a predictable nonce would defeat the page's content-security policy.
std::uint64_t random_u64();
// The same; before the process stops, `report_failure` (may be empty) gets the line standard
// error gets.
std::uint64_t random_u64_reporting(const std::function<void(std::string_view)>& report_failure);

// A non-owning reference to a callable returning std::uint64_t. Meant for parameters only: the
// referenced callable must outlive the call it is passed to.
class RandomSource {
 public:
  RandomSource(std::uint64_t (*function)()) : function_(function) {}  // NOLINT

  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, RandomSource> &&
           !std::is_function_v<std::remove_reference_t<F>> &&
           std::is_invocable_r_v<std::uint64_t, F&>)
      RandomSource(F&& callable)  // NOLINT(google-explicit-constructor)
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
        invoke_([](void* object) -> std::uint64_t {
          return (*static_cast<std::remove_reference_t<F>*>(object))();
        }) {}

  std::uint64_t operator()() const { return object_ ? invoke_(object_) : function_(); }

 private:
  void* object_ = nullptr;
  std::uint64_t (*invoke_)(void*) = nullptr;
  std::uint64_t (*function_)() = nullptr;
};

}  // namespace vorna::pages
