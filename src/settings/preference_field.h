// PreferenceField<T>: one typed setting backed by the preference store under
// a fixed key. get() reads the store on every call (the key's declared
// default while unwritten, or when the stored value is not of the key's type
// or names no case); set() writes at once, and the store then notifies the
// key's observers. Nothing is cached, so every reader of the key, in this
// process or another, sees the same value.
//
// update() changes the value in one store transaction (read, change, write),
// so counters two processes add to lose no step, and a value that could not
// be read is never replaced by the default.
//
// Threads: any; the store guards itself. A failed write is reported as one
// console line ("Error: ...") and leaves the stored value as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "settings/preference_keys.h"
#include "platform/log.h"
#include "platform/preference_store.h"

namespace velmora::settings {

// The type a key's value has in code: text keys declare their default as a
// string_view but read and write std::string.
template <typename T>
struct PreferenceValue {
  using type = T;
};
template <>
struct PreferenceValue<std::string_view> {
  using type = std::string;
};
template <typename T>
using PreferenceValueT = typename PreferenceValue<T>::type;

// The key's value in code from a value as read (nullopt: none stored as
// declared): the default when absent or not of the key's type or case.
template <typename T>
PreferenceValueT<T> decodePreference(std::optional<platform::PrefValue> stored, const PrefKey<T>& key) {
  if constexpr (std::is_same_v<T, bool>) {
    return platform::boolFrom(stored, key.fallback);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return platform::intFrom(stored, key.fallback);
  } else if constexpr (std::is_same_v<T, double>) {
    return platform::doubleFrom(stored, key.fallback);
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    return platform::textFrom(std::move(stored), std::string(key.fallback));
  } else if constexpr (std::is_same_v<decltype(rawValue(key.fallback)), std::int64_t>) {
    return fromRawValue<T>(platform::intFrom(stored, rawValue(key.fallback))).value_or(key.fallback);
  } else {
    return fromRawValue<T>(platform::textFrom(std::move(stored), std::string(rawValue(key.fallback))))
        .value_or(key.fallback);
  }
}

template <typename T>
PreferenceValueT<T> readPreference(const platform::PreferenceStore& store, const PrefKey<T>& key) {
  return decodePreference(store.value(key.name), key);
}

// The value as the store holds it: enums as their raw value.
template <typename T>
platform::PrefValue storedForm(const PreferenceValueT<T>& value) {
  if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                std::is_same_v<T, std::string_view>) {
    return value;
  } else if constexpr (std::is_same_v<decltype(rawValue(value)), std::int64_t>) {
    return rawValue(value);
  } else {
    return std::string(rawValue(value));
  }
}

template <typename T>
class PreferenceField {
 public:
  using Value = PreferenceValueT<T>;

  PreferenceField(platform::PreferenceStore& store, platform::Log& log, PrefKey<T> key)
      : store_(store), log_(log), key_(key) {}

  Value get() const { return readPreference(store_, key_); }

  void set(const Value& value) const {
    auto written = store_.setValue(key_.name, storedForm<T>(value));
    if (!written) logFailure(written.error());
  }

  // Replaces the value v by change(v) in one store transaction (v is the
  // default while unwritten) and returns the new value; nullopt, with a
  // console line and nothing written, when the store could not be read or
  // written. `change` must be quick and must not use the store.
  std::optional<Value> update(const std::function<Value(Value)>& change) const {
    std::optional<Value> next;
    auto updated = store_.update(key_.name, [&](const std::optional<platform::StoredValue>& current) {
      next = change(decodePreference(platform::declaredValue(current), key_));
      return std::optional<platform::PrefValue>(storedForm<T>(*next));
    });
    if (!updated) {
      logFailure(updated.error());
      return std::nullopt;
    }
    return next;
  }

  // Calls `observer` after every write or removal of the key through this
  // store, while the token is kept.
  [[nodiscard]] platform::ObserverToken observe(std::function<void()> observer) const {
    return store_.observe(key_.name, [observer = std::move(observer)](std::string_view) { observer(); });
  }

  std::string_view key() const { return key_.name; }

 private:
  void logFailure(const platform::Error& error) const {
    log_.line("Error: cannot save \"" + std::string(key_.name) + "\": " + error.description);
  }

  platform::PreferenceStore& store_;
  platform::Log& log_;
  PrefKey<T> key_;
};

}  // namespace velmora::settings
