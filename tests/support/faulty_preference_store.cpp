/*
 * Checks reads and writes against two key prefixes before passing them to the real store, so a
 * matching call returns an SQLite I/O error instead. Writes of several keys are checked inside the
 * inner store's update, as their keys are known only once the change has run. The prefixes and the
 * one-shot step share one mutex, held only to compare or swap them and released before the inner
 * store is called.
 */
#include "support/faulty_preference_store.h"

namespace velmora::testing {
namespace {

// starts_with is true for an empty prefix, so without the first check every key would fail while
// no fault is set.
bool matches(const std::string& prefix, std::string_view key) { return !prefix.empty() && key.starts_with(prefix); }

// SQLITE_IOERR_READ / SQLITE_IOERR_WRITE, as the real store reports them.
platform::Error readError() { return platform::Error{266, "SQLite", "disk I/O error"}; }
// Extended codes keep the primary one in the low byte: 778 is 3 * 256 + 10 and 266 is 256 + 10,
// both SQLITE_IOERR.
platform::Error writeError() { return platform::Error{778, "SQLite", "disk I/O error"}; }

}  // namespace

void FaultyPreferenceStore::failReadsOf(std::string prefix) {
  std::lock_guard lock(mutex_);
  failedReads_ = std::move(prefix);
}

void FaultyPreferenceStore::failWritesOf(std::string prefix) {
  std::lock_guard lock(mutex_);
  failedWrites_ = std::move(prefix);
}

void FaultyPreferenceStore::beforeNextConditionalWrite(std::string key, std::function<void()> step) {
  std::lock_guard lock(mutex_);
  stepKey_ = std::move(key);
  step_ = std::move(step);
}

bool FaultyPreferenceStore::readFails(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return matches(failedReads_, key);
}

bool FaultyPreferenceStore::writeFails(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return matches(failedWrites_, key);
}

platform::Result<std::optional<platform::StoredValue>> FaultyPreferenceStore::read(std::string_view key) const {
  if (readFails(key)) return readError();
  return inner_.read(key);
}

platform::Result<std::uint64_t> FaultyPreferenceStore::writeValue(std::string_view key, platform::PrefValue value) {
  if (writeFails(key)) return writeError();
  return inner_.writeValue(key, std::move(value));
}

platform::Result<std::optional<std::uint64_t>> FaultyPreferenceStore::writeValueIfRevision(
    std::string_view key, platform::PrefValue value, std::uint64_t expectedRevision) {
  std::function<void()> step;
  {
    std::lock_guard lock(mutex_);
    // Taking the step out before it runs makes it run once, even if it writes `key` conditionally
    // itself. The key must match exactly here, not by prefix.
    if (step_ && stepKey_ == key) step = std::exchange(step_, nullptr);
  }
  // Runs without the lock, so the step may use this store, or set a fault that this very write
  // then meets.
  if (step) step();
  if (writeFails(key)) return writeError();
  return inner_.writeValueIfRevision(key, std::move(value), expectedRevision);
}

platform::Result<std::optional<platform::PrefValue>> FaultyPreferenceStore::update(std::string_view key,
                                                                                  const Change& change) {
  // A key matching both prefixes reports the read error, and the change does not run.
  if (readFails(key)) return readError();
  if (writeFails(key)) return writeError();
  return inner_.update(key, change);
}

platform::Status FaultyPreferenceStore::updateKeys(std::span<const std::string> keys, const MultiChange& change) {
  for (const std::string& key : keys) {
    if (readFails(key)) return readError();
  }
  // A write that fails fails the whole transaction: nothing is written.
  return inner_.updateKeys(keys, [&](const std::vector<std::optional<platform::StoredValue>>& current)
                                     -> platform::Result<KeyWrites> {
    auto writes = change(current);
    if (!writes) return writes;
    for (const auto& write : writes.value()) {
      if (writeFails(write.first)) return writeError();
    }
    return writes;
  });
}

platform::Status FaultyPreferenceStore::remove(std::string_view key) {
  if (writeFails(key)) return writeError();
  return inner_.remove(key);
}

platform::Status FaultyPreferenceStore::eraseRemnants() { return inner_.eraseRemnants(); }

platform::Result<std::vector<std::string>> FaultyPreferenceStore::keys() const { return inner_.keys(); }

std::uint64_t FaultyPreferenceStore::revision(std::string_view key) const {
  // A revision has no room for an error, so a failing read shows as 0.
  return readFails(key) ? 0 : inner_.revision(key);
}

platform::ObserverToken FaultyPreferenceStore::observe(std::string_view key,
                                                       std::function<void(std::string_view key)> observer) {
  return inner_.observe(key, std::move(observer));
}

}  // namespace velmora::testing
