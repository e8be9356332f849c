// ValidationUtils: the own-key rule shared by every request path (chat and
// embedding) that may carry the user's own API key.
//
// A key is usable only when its whole text is the vendor's secret-key prefix
// "sk-" followed by exactly 48 ASCII letters or digits. Every caller asks
// `ownKeyDecision` before it sends anything and obeys the answer:
//   - NoKey:  the user does not use a key of their own; send without one;
//   - UseKey: send with `key`;
//   - Stop:   the user wants their own key but it is not usable; abandon the
//             whole operation silently (no request, no completion, no line).
// Because a usable key is plain ASCII alphanumerics after the prefix, it can
// never carry control characters into a request header.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::services {

struct OwnKeyDecision {
  enum class Kind { NoKey, UseKey, Stop };
  Kind kind = Kind::NoKey;
  std::string key;  // set only for UseKey

  static OwnKeyDecision noKey() { return {Kind::NoKey, {}}; }
  static OwnKeyDecision useKey(std::string key) { return {Kind::UseKey, std::move(key)}; }
  static OwnKeyDecision stop() { return {Kind::Stop, {}}; }
  // The key a request sends: the user's own for UseKey, none otherwise.
  std::optional<std::string> apiKey() const {
    return kind == Kind::UseKey ? std::optional<std::string>(key) : std::nullopt;
  }
  bool operator==(const OwnKeyDecision&) const = default;
};

class ValidationUtils {
 public:
  // ICU syntax; matched against the whole text.
  static constexpr std::string_view ownKeyPattern = "sk-[A-Za-z0-9]{48}";

  // True when `key` matches ownKeyPattern from its first to its last byte.
  static bool isValidOwnKey(std::string_view key);

  // The own-key rule: what a request may carry given the "useMyKey" and
  // "myAPIKey" preferences.
  static OwnKeyDecision ownKeyDecision(bool useMyKey, std::string_view myAPIKey);
};

}  // namespace velmora::services
