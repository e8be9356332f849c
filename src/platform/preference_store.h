// PreferenceStore: the application's typed key-value store.
//
// Values are typed: Boolean, integer, double, text or data (bytes). A read
// tells three cases apart: the key was never written (nullopt), the store
// could not be read (an error: busy past the timeout, an I/O error, a damaged
// page), or a value is stored. A stored value whose row holds another form
// than its declared type (edited by another tool) is handed back as held,
// marked `asDeclared == false`, so a writer can keep it aside rather than
// lose it.
//
// The typed readers (boolValue, ...) are for settings: they give the
// reader's own default for a key never written, unreadable, or holding a
// value that cannot be read as the asked type (an integer reads as a double
// too; nothing else converts). Code that writes back what it read uses
// read(), update() or writeValueIfRevision(), never a typed reader's
// default.
//
// Text is stored as well-formed UTF-8: ill-formed bytes in a text value
// (from any writer) are stored as U+FFFD, and an update returns the repaired
// value. Data values are stored as given.
//
// A write is durable when it returns. Safe from any thread, and from two
// processes on the same file. Reads never wait for a write in progress.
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
#include <span>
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

// A value as read, with the revision it was read at.
struct StoredValue {
  // The value as declared; when `asDeclared` is false, the form the row
  // holds instead (an SQL NULL reads as empty data).
  PrefValue value;
  bool asDeclared = true;
  std::uint64_t revision = 0;
};

// Keeps an observation alive; observing stops when the last copy goes away.
using ObserverToken = std::shared_ptr<void>;

class PreferenceStore {
 public:
  // Gets what is stored under a key (nullopt: never written) and returns the
  // value to write, or nullopt to leave the key as it is.
  using Change = std::function<std::optional<PrefValue>(const std::optional<StoredValue>& current)>;

  virtual ~PreferenceStore() = default;

  // nullopt: never written (or removed). An error: could not be read.
  virtual Result<std::optional<StoredValue>> read(std::string_view key) const = 0;
  // Writes `value` under `key` and returns the revision this write gave the
  // key, so a writer can label a copy it keeps without a second read that
  // another process's write could slip before.
  virtual Result<std::uint64_t> writeValue(std::string_view key, PrefValue value) = 0;
  // writeValue while the key's revision is still `expectedRevision` (0: the
  // key is absent); nullopt, with nothing written, once it has moved.
  virtual Result<std::optional<std::uint64_t>> writeValueIfRevision(std::string_view key, PrefValue value,
                                                                   std::uint64_t expectedRevision) = 0;
  // Reads the key, applies `change` and writes its answer in one
  // transaction, so no other writer (thread or process) comes between: the
  // way to add to a counter or a text. Returns the value written, or nullopt
  // when `change` left the key alone. On a read error `change` is not called.
  // `change` runs under the store's write lock: it must be quick and must
  // not use the store.
  virtual Result<std::optional<PrefValue>> update(std::string_view key, const Change& change) = 0;
  // update() over several keys: `change` gets what is stored under each of
  // `keys` (same order; nullopt: never written) and returns the writes to
  // make, each a value or nullopt to remove the key, all in one transaction;
  // keys it does not name are left alone. An error it returns writes
  // nothing and is returned. Same rules for `change` as update's.
  using KeyWrites = std::vector<std::pair<std::string, std::optional<PrefValue>>>;
  using MultiChange = std::function<Result<KeyWrites>(const std::vector<std::optional<StoredValue>>& current)>;
  virtual Status updateKeys(std::span<const std::string> keys, const MultiChange& change) = 0;
  virtual Status remove(std::string_view key) = 0;
  // Rewrites the store's files so that no removed or replaced value can be
  // read back from them any more: for a reset that must forget. Costs a
  // rewrite of everything stored and may wait for readers; an error when the
  // files could not be rewritten (a full disk, a reader that kept the old
  // pages), in which case remnants may stay until a later rewrite.
  virtual Status eraseRemnants() = 0;
  // Every key written, in key order.
  virtual Result<std::vector<std::string>> keys() const = 0;
  // A number that changes whenever the key's value changes (from any
  // process); 0 while the key is absent or cannot be read. Lets readers keep
  // decoded copies of large values.
  virtual std::uint64_t revision(std::string_view key) const = 0;

  virtual ObserverToken observe(std::string_view key, std::function<void(std::string_view key)> observer) = 0;

  // writeValue without the revision.
  Status setValue(std::string_view key, PrefValue value);
  // The value when one is stored as declared; nullopt when the key is
  // absent, unreadable, or holds another form.
  std::optional<PrefValue> value(std::string_view key) const;

  // Typed readers with the reader's own default.
  bool boolValue(std::string_view key, bool fallback) const;
  std::int64_t intValue(std::string_view key, std::int64_t fallback) const;
  double doubleValue(std::string_view key, double fallback) const;
  std::string textValue(std::string_view key, std::string fallback) const;
  // Data, or nullopt when absent, unreadable or not data.
  std::optional<std::string> dataValue(std::string_view key) const;
};

// The typed readers' rules applied to a value already read (nullopt: none
// stored as declared).
bool boolFrom(const std::optional<PrefValue>& stored, bool fallback);
std::int64_t intFrom(const std::optional<PrefValue>& stored, std::int64_t fallback);
double doubleFrom(const std::optional<PrefValue>& stored, double fallback);
std::string textFrom(std::optional<PrefValue> stored, std::string fallback);
// The value of `stored` when it is held as declared.
std::optional<PrefValue> declaredValue(const std::optional<StoredValue>& stored);

// The SQLite store (WAL) at `file`, created owner-only (0600) when missing.
Result<std::unique_ptr<PreferenceStore>> openSqlitePreferenceStore(const std::filesystem::path& file);

}  // namespace velmora::platform
