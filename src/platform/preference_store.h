// PreferenceStore: the application's typed key-value store.
//
// Values are typed: Boolean, integer, double, text or data (bytes). Readers
// declare their own default: a key never written, or holding a value that
// cannot be read as the asked type, reads as that default. (An integer reads
// as a double too; nothing else converts.) A write is durable when it
// returns. Safe from any thread, and from two processes on the same file.
//
// Observers of a key are called after each write or removal of that key made
// through this store object, on the writing thread, outside the store's
// locks. Writes by another process are seen by the next read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace velmora::platform {

// Data values are held as bytes in a std::string.
struct Bytes {
  std::string bytes;
  bool operator==(const Bytes&) const = default;
};

using PrefValue = std::variant<bool, std::int64_t, double, std::string, Bytes>;

// Keeps an observation alive; observing stops when the last copy goes away.
using ObserverToken = std::shared_ptr<void>;

class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  virtual std::optional<PrefValue> value(std::string_view key) const = 0;
  // Writes `value` under `key` and returns the revision this write gave the
  // key, so a writer can label a copy it keeps without a second read that
  // another process's write could slip before.
  virtual Result<std::uint64_t> writeValue(std::string_view key, PrefValue value) = 0;
  // writeValue without the revision.
  Status setValue(std::string_view key, PrefValue value);
  virtual Status remove(std::string_view key) = 0;
  // Every key written, in key order.
  virtual std::vector<std::string> keys() const = 0;
  // A number that changes whenever the key's value changes (from any
  // process); 0 while the key is absent. Lets readers keep decoded copies of
  // large values.
  virtual std::uint64_t revision(std::string_view key) const = 0;

  virtual ObserverToken observe(std::string_view key, std::function<void(std::string_view key)> observer) = 0;

  // Typed readers with the reader's own default.
  bool boolValue(std::string_view key, bool fallback) const;
  std::int64_t intValue(std::string_view key, std::int64_t fallback) const;
  double doubleValue(std::string_view key, double fallback) const;
  std::string textValue(std::string_view key, std::string fallback) const;
  // Data, or nullopt when absent or not data.
  std::optional<std::string> dataValue(std::string_view key) const;
};

// The SQLite store (WAL) at `file`, created when missing.
Result<std::unique_ptr<PreferenceStore>> openSqlitePreferenceStore(const std::filesystem::path& file);

}  // namespace velmora::platform
