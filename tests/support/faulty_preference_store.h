// FaultyPreferenceStore: a preference store that passes everything to a real
// one, except that a test can make reads or writes of chosen keys fail the
// way a busy or damaged file does, and can run a step of its own just before
// a conditional write (another writer slipping in between a read and a
// write).
//
// Thread-safety: as the wrapped store; set the faults before handing the
// store to code that runs on other threads, or from the test's thread while
// nothing else uses it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "platform/preference_store.h"

namespace velmora::testing {

class FaultyPreferenceStore final : public platform::PreferenceStore {
 public:
  explicit FaultyPreferenceStore(platform::PreferenceStore& inner) : inner_(inner) {}

  // Keys starting with `prefix` fail to read / to write ("" for none).
  void failReadsOf(std::string prefix);
  void failWritesOf(std::string prefix);
  // Runs `step` once, just before the next conditional write of `key`.
  void beforeNextConditionalWrite(std::string key, std::function<void()> step);

  platform::Result<std::optional<platform::StoredValue>> read(std::string_view key) const override;
  platform::Result<std::uint64_t> writeValue(std::string_view key, platform::PrefValue value) override;
  platform::Result<std::optional<std::uint64_t>> writeValueIfRevision(std::string_view key, platform::PrefValue value,
                                                                     std::uint64_t expectedRevision) override;
  platform::Result<std::optional<platform::PrefValue>> update(std::string_view key, const Change& change) override;
  platform::Status updateKeys(std::span<const std::string> keys, const MultiChange& change) override;
  platform::Status remove(std::string_view key) override;
  platform::Status eraseRemnants() override;
  platform::Result<std::vector<std::string>> keys() const override;
  std::uint64_t revision(std::string_view key) const override;
  platform::ObserverToken observe(std::string_view key, std::function<void(std::string_view key)> observer) override;

 private:
  bool readFails(std::string_view key) const;
  bool writeFails(std::string_view key) const;

  platform::PreferenceStore& inner_;
  mutable std::mutex mutex_;
  std::string failedReads_;    // guarded by mutex_
  std::string failedWrites_;   // guarded by mutex_
  std::string stepKey_;        // guarded by mutex_
  std::function<void()> step_;  // guarded by mutex_
};

}  // namespace velmora::testing
