// Result<T>: the value of an operation or the Error that stopped it.
//
// Errors cross module edges as values; nothing here throws. An Error mirrors
// the platform's error objects: a numeric code, a domain and a description
// that ends up in console lines ("Error: " + description).
// Thread-safety: plain values; copy freely between threads.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace velmora::platform {

struct Error {
  int code = 0;
  std::string domain;
  std::string description;

  // An error made by our own code: code -1, empty domain.
  static Error own(std::string description) { return Error{-1, "", std::move(description)}; }
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // REQUIRES: ok()
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T& value() & { assert(ok()); return std::get<0>(state_); }
  // By value, so `for (auto& x : f().value())` does not dangle.
  T value() && { assert(ok()); return std::get<0>(std::move(state_)); }

  // REQUIRES: !ok()
  const Error& error() const { assert(!ok()); return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

// For operations that produce nothing but can fail.
struct Unit {};
using Status = Result<Unit>;
inline Status okStatus() { return Unit{}; }

}  // namespace velmora::platform
