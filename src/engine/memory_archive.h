// MemoryArchive: the memory records stored under a "memoriesWith…" key —
// reading, appending, the newest few, and the local part of a similarity
// search.
//
// The stored document stays the plain JSON array (memory_records.h); the
// archive keeps its decoded form, with each vector's norm, against the
// value's revision in the preference store, so that repeated searches decode
// nothing and an append decodes nothing when the cache is current (the new
// record is spliced onto the stored bytes, which the archive keeps after its
// first append so later ones do not read the document back). A document changed by another
// store object or process has a new revision and is decoded again.
//
// An append writes only over the revision it read (another process's append
// in between makes it read and splice again), so appends from several
// store objects and processes never lose one another. A stored value that
// is not data or does not decode is kept aside before an append replaces it
// (store/stored_document.h); a store that cannot be read is never written
// over (the append is dropped with a console line). Memory texts are made
// valid UTF-8 before they are stored.
//
// Thread-safety: every member may be called from any thread. One lock covers
// the cache and each append's read-modify-write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/memory_records.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "services/embedding_data.h"

namespace velmora::engine {

class MemoryArchive {
 public:
  MemoryArchive(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock);

  // The stored records, oldest first; absent when nothing is stored, the
  // data does not decode or cannot be read. Logs "No data found in
  // UserDefaults" or "Data found in UserDefaults" ("Error reading memories: "
  // + the problem when it cannot be read).
  std::optional<std::vector<services::EmbeddingData>> loadMemories(std::string_view key);

  // Adds `record` at the end of the stored list (a new list when nothing
  // usable is stored). A record that cannot be encoded logs "Error encoding
  // data" and nothing is stored; a failure to read or write the store logs
  // "Error storing memories: " + the problem.
  void appendMemory(const services::EmbeddingData& record, std::string_view key);

  // The contexts of the `count` newest records (by creation time, ties in
  // stored order), newest first.
  std::vector<std::string> recentMemories(std::string_view key, std::size_t count);

  // The contexts of the `count` best records for `query` (see scoreMemories
  // and bestMemories); absent when nothing usable is stored. Logs
  // "current context: " + context and "semantic_sim: " + relevance +
  // "  importance: " + importance for each record in stored order.
  std::optional<std::vector<std::string>> searchMemories(std::span<const float> query, std::string_view key,
                                                         std::size_t count);

  // One record as a list of memories shows it.
  struct Entry {
    std::string id;  // memoryId
    std::string context;
    double createdAt = 0;  // reference seconds
    float importance = 0;
    bool operator==(const Entry&) const = default;
  };

  // As searchMemories without the log lines, keeping each match's scores.
  struct Match : Entry {
    float relevance = 0;
    float recency = 0;
    float score = 0;
  };
  std::optional<std::vector<Match>> rankMemories(std::span<const float> query, std::string_view key,
                                                 std::size_t count);
  // searchMemories (the same log lines) keeping each match's scores.
  std::optional<std::vector<Match>> searchMatches(std::span<const float> query, std::string_view key,
                                                  std::size_t count);

  struct Page {
    std::size_t matching = 0;  // records that match the words, on every page
    std::vector<Entry> entries;
  };
  // The records newest first (ties in stored order) whose text holds every
  // word of `words` (white-space separated, any letter case; "" matches
  // all), from the `offset`-th match on, at most `count`. Absent when
  // nothing usable is stored.
  // recentMemories, each record whole.
  std::vector<Entry> recentEntries(std::string_view key, std::size_t count);
  std::optional<Page> memoryPage(std::string_view key, std::string_view words, std::size_t offset,
                                 std::size_t count);

  // Removes every record with the id `id` from the document under `key` in
  // one read-modify-write transaction (a writer in another process loses
  // nothing), together with `alsoWrite`'s writes, which see the same
  // transaction's other keys (`alsoKeys`). False when no record has that
  // id, and nothing is written then. The importance sum is left alone.
  using AlsoWrite =
      std::function<platform::PreferenceStore::KeyWrites(const std::vector<std::optional<platform::StoredValue>>&)>;
  platform::Result<bool> forgetMemory(std::string_view key, std::string_view id,
                                      std::span<const std::string> alsoKeys = {}, const AlsoWrite& alsoWrite = {});

 private:
  // notData: a value of another type sits under the key (or a value held in
  // another form than its type); unreadable: the store could not be read.
  enum class Stored { absent, notData, undecodable, decoded, unreadable };

  // REQUIRES: mutex_ held. Brings the cache up to the stored revision of
  // `key`, decoding only when the revision changed, and logs the load line.
  // `forAppend`: keep what an append needs (the decoded bytes, or the value
  // to keep aside).
  Stored refresh(std::string_view key, bool forAppend = false);
  // REQUIRES: mutex_ held. Forgets the cache.
  void clearCache();
  // REQUIRES: mutex_ held. One try of an append: false when another writer
  // changed the document first (nothing written; try again).
  bool tryAppend(std::string_view key, const services::EmbeddingData& record, const std::string& encoded);
  // REQUIRES: mutex_ held; refresh() returned decoded. Every record's score
  // against `query`, now.
  std::vector<MemoryScore> scoreAll(std::span<const float> query) const;
  // REQUIRES: mutex_ held; refresh() returned decoded.
  Entry entry(std::size_t i) const;
  std::vector<std::size_t> newestFirst() const;
  std::vector<Match> matches(const std::vector<MemoryScore>& scores, std::size_t count) const;

  platform::PreferenceStore& prefs_;
  platform::Log& log_;
  const platform::Clock& clock_;

  std::mutex mutex_;
  std::string cachedKey_;        // guarded by mutex_
  std::uint64_t cachedRevision_ = 0;  // guarded by mutex_; 0: nothing cached
  Stored cachedState_ = Stored::absent;  // guarded by mutex_
  MemoryRecords records_;        // guarded by mutex_
  // The stored bytes records_ came from, kept once an append needed them so
  // the next append writes without reading the document back; empty while
  // not kept (a stored document is never empty).
  std::string cachedBytes_;      // guarded by mutex_
  // What an append keeps aside before it replaces a value it cannot use.
  std::optional<platform::PrefValue> heldAside_;  // guarded by mutex_
  std::string readError_;        // guarded by mutex_; why the last read failed
};

}  // namespace velmora::engine
