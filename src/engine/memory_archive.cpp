/*
 * Serves reads, searches, appends and deletions of a stored memory list from one cached, decoded
 * copy. Reads and appends hold the lock and call refresh first, which decodes again only when the
 * key or its stored revision differs from the cached one; the helpers that index records_ depend
 * on that order. An append splices text onto the stored bytes and writes only over the revision it
 * read, looping when another writer was faster. Deletion works on the store's own value inside a
 * transaction and then drops the cache.
 */
#include "engine/memory_archive.h"

#include <algorithm>
#include <numeric>

#include "engine/number_text.h"
#include "platform/text.h"
#include "store/stored_document.h"

namespace velmora::engine {

// Only references are kept, so the store, the log and the clock must outlive the archive.
MemoryArchive::MemoryArchive(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock)
    : prefs_(prefs), log_(log), clock_(clock) {}

namespace {

// Other processes append rarely; an append that loses the race this often is
// dropped with a console line rather than retried for ever.
constexpr int kAppendAttempts = 8;

}  // namespace

// Revision 0 makes the next refresh read the store. readError_ may stay, because it is used only
// in the unreadable state, and refresh sets both together.
void MemoryArchive::clearCache() {
  cachedKey_.clear();
  cachedRevision_ = 0;
  cachedState_ = Stored::absent;
  records_ = MemoryRecords();
  cachedBytes_.clear();
  heldAside_.reset();
}

MemoryArchive::Stored MemoryArchive::refresh(std::string_view key, bool forAppend) {
  // A copy whose revision is still the stored one is current. An append also
  // needs what it writes over; a copy made by a read lacks that.
  const std::uint64_t revision = prefs_.revision(key);
  // The absent and unreadable states leave cachedRevision_ at 0, so they never count as current
  // and the store is asked again each time. The key is compared too because the cache holds one
  // key at a time.
  const bool current = revision != 0 && revision == cachedRevision_ && key == cachedKey_;
  // After a search has decoded the list, the first append reads it once more to get the bytes; the
  // second append finds the bytes the first one left and reads nothing.
  const bool hasWhatAppendNeeds = cachedState_ == Stored::decoded ? !cachedBytes_.empty() : heldAside_.has_value();
  if (!current || (forAppend && !hasWhatAppendNeeds)) {
    clearCache();
    cachedKey_ = std::string(key);
    auto stored = prefs_.read(key);
    if (!stored) {
      cachedState_ = Stored::unreadable;
      readError_ = stored.error().description;
    } else if (stored.value()) {
      platform::StoredValue& value = *stored.value();
      // The revision comes with the value just read, not from the earlier query, so bytes and
      // revision belong together even if a writer stepped in between.
      cachedRevision_ = value.revision;
      auto* bytes = std::get_if<platform::Bytes>(&value.value);
      if (!value.asDeclared || !bytes) {
        cachedState_ = Stored::notData;
      } else if (auto decoded = decodeMemoryDocument(bytes->bytes)) {
        cachedState_ = Stored::decoded;
        records_ = std::move(decoded).value();
        // The bytes can be moved away because records_ holds its own copies of the texts and
        // vectors.
        if (forAppend) cachedBytes_ = std::move(bytes->bytes);
      } else {
        cachedState_ = Stored::undecodable;
      }
      if (forAppend && cachedState_ != Stored::decoded) heldAside_ = std::move(value.value);
    }
  }
  if (cachedState_ == Stored::unreadable) {
    log_.line("Error reading memories: " + readError_);
  } else {
    // Undecodable bytes count as data found. The line is logged on cache hits as well, once per
    // refresh.
    const bool hasData = cachedState_ != Stored::absent && cachedState_ != Stored::notData;
    log_.line(hasData ? "Data found in UserDefaults" : "No data found in UserDefaults");
  }
  return cachedState_;
}

std::optional<std::vector<services::EmbeddingData>> MemoryArchive::loadMemories(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return std::nullopt;
  std::vector<services::EmbeddingData> list;
  list.reserve(records_.size());
  // Each record is copied out, so the list stays valid after the lock is released and the cache
  // changes.
  for (std::size_t i = 0; i < records_.size(); ++i) list.push_back(records_.record(i));
  return list;
}

void MemoryArchive::appendMemory(const services::EmbeddingData& record, std::string_view key) {
  // The repair works on a copy and comes before encoding, which refuses invalid UTF-8. The same
  // repaired record later enters the cache, so cached and stored text agree.
  services::EmbeddingData repaired = record;
  platform::text::repairUtf8InPlace(repaired.context);
  auto encoded = encodeMemoryRecord(repaired);
  if (!encoded) {
    log_.line("Error encoding data");
    return;
  }
  std::lock_guard lock(mutex_);
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    // True means there is nothing left to try, which includes failures already logged; only a lost
    // race gives false.
    if (tryAppend(key, repaired, encoded.value())) return;
  }
  log_.line("Error storing memories: the stored memories kept changing");
}

bool MemoryArchive::tryAppend(std::string_view key, const services::EmbeddingData& record,
                              const std::string& encoded) {
  const Stored stored = refresh(key, true);
  if (stored == Stored::unreadable) {
    // What cannot be read is not written over.
    log_.line("Error storing memories: " + readError_);
    return true;
  }
  if (stored == Stored::undecodable || stored == Stored::notData) {
    // Keeping the old value must succeed before the write below replaces it; on failure the append
    // is given up and the stored value stays. refresh with forAppend has filled heldAside_ in both
    // of these states.
    auto kept = store::keepAside(prefs_, log_, clock_, key, *heldAside_);
    if (!kept) {
      log_.line("Error storing memories: " + kept.error().description);
      return true;
    }
  }
  // Start from an empty list, but leave cachedRevision_ alone: the write must still be conditional
  // on the value being replaced.
  if (stored != Stored::decoded) {
    records_ = MemoryRecords();
    cachedBytes_ = "[]";
  }

  std::string document = cachedBytes_;
  appendToDocument(document, records_.size(), encoded);
  // There are three outcomes: an error, an empty result when the stored revision has moved on, or
  // the revision of the new document.
  auto written = prefs_.writeValueIfRevision(key, platform::Bytes{document}, cachedRevision_);
  if (!written) {
    // The records and bytes may have been reset to an empty list above, so they no longer mirror
    // the store and must go.
    clearCache();
    log_.line("Error storing memories: " + written.error().description);
    return true;
  }
  if (!written.value()) {
    clearCache();  // another writer came first: read and splice again
    return false;
  }
  // The cache now follows the write, with its new revision, so the next refresh finds it current
  // without decoding.
  records_.append(record);
  cachedBytes_ = std::move(document);
  heldAside_.reset();
  cachedKey_ = std::string(key);
  cachedRevision_ = *written.value();
  cachedState_ = Stored::decoded;
  return true;
}

MemoryArchive::Entry MemoryArchive::entry(std::size_t i) const {
  // The id is computed from time and text on each call, the same way forgetMemory does it, so an
  // id handed out here finds its record there.
  return Entry{memoryId(records_.createdAt(i), records_.context(i)), records_.context(i), records_.createdAt(i),
               records_.importance(i)};
}

std::vector<std::size_t> MemoryArchive::newestFirst() const {
  std::vector<std::size_t> order(records_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Creation times 5, 9, 9 give the order 1, 2, 0: the stable sort leaves equal times in stored
  // order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return records_.createdAt(a) > records_.createdAt(b); });
  return order;
}

std::vector<MemoryArchive::Entry> MemoryArchive::recentEntries(std::string_view key, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return {};
  std::vector<std::size_t> order = newestFirst();
  // Without the minimum, a count above the list's size would pad the order with zeros and repeat
  // record 0.
  order.resize(std::min(count, order.size()));
  std::vector<Entry> entries;
  entries.reserve(order.size());
  for (std::size_t i : order) entries.push_back(entry(i));
  return entries;
}

std::vector<std::string> MemoryArchive::recentMemories(std::string_view key, std::size_t count) {
  std::vector<std::string> contexts;
  // No lock is taken here: recentEntries takes it, and mutex_ cannot be locked twice by one
  // thread.
  for (Entry& recent : recentEntries(key, count)) contexts.push_back(std::move(recent.context));
  return contexts;
}

std::vector<MemoryScore> MemoryArchive::scoreAll(std::span<const float> query) const {
  // The query's norm and the current time are computed once and shared by all records of the
  // search.
  return scoreMemories(records_, query, euclideanNorm(query), services::referenceSeconds(clock_.now()));
}

std::vector<MemoryArchive::Match> MemoryArchive::matches(const std::vector<MemoryScore>& scores,
                                                         std::size_t count) const {
  std::vector<Match> found;
  // The indexes refer to both scores and records_, so the scores must come from the same locked
  // refresh.
  for (std::size_t i : bestMemories(scores, count)) {
    found.push_back(Match{entry(i), scores[i].relevance, scores[i].recency, scores[i].score});
  }
  return found;
}

std::optional<std::vector<MemoryArchive::Match>> MemoryArchive::searchMatches(std::span<const float> query,
                                                                             std::string_view key,
                                                                             std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return std::nullopt;
  const std::vector<MemoryScore> scores = scoreAll(query);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    log_.line("current context: " + records_.context(i));
    if (scores[i].compared) {
      log_.line("semantic_sim: " + numberText(scores[i].relevance) + "  importance: " +
                numberText(records_.importance(i)));
    } else {
      // scoreMemories skips a vector shorter than the query, such as 3 values against 4; such a
      // record is logged here but cannot be a match.
      log_.line("semantic_sim: not compared, the memory's vector has " +
                std::to_string(records_.embedding(i).size()) + " values and the query's " +
                std::to_string(query.size()));
    }
  }
  return matches(scores, count);
}

std::optional<std::vector<std::string>> MemoryArchive::searchMemories(std::span<const float> query,
                                                                      std::string_view key, std::size_t count) {
  auto found = searchMatches(query, key, count);
  if (!found) return std::nullopt;
  std::vector<std::string> contexts;
  for (Match& match : *found) contexts.push_back(std::move(match.context));
  return contexts;
}

std::optional<std::vector<MemoryArchive::Match>> MemoryArchive::rankMemories(std::span<const float> query,
                                                                            std::string_view key,
                                                                            std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return std::nullopt;
  return matches(scoreAll(query), count);
}

namespace {

std::vector<std::string> lowerCasedWords(std::string_view text) {
  std::vector<std::string> words;
  const std::string lower = platform::text::lowerCased(text);
  std::size_t start = 0;
  while (start < lower.size()) {
    const std::size_t begin = lower.find_first_not_of(" \t\r\n", start);
    if (begin == std::string::npos) break;
    // The last word has no white space after it; the minimum turns npos into the end of the text.
    const std::size_t end = std::min(lower.find_first_of(" \t\r\n", begin), lower.size());
    words.push_back(lower.substr(begin, end - begin));
    start = end;
  }
  return words;
}

}  // namespace

std::optional<MemoryArchive::Page> MemoryArchive::memoryPage(std::string_view key, std::string_view words,
                                                             std::size_t offset, std::size_t count) {
  const std::vector<std::string> wanted = lowerCasedWords(words);
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return std::nullopt;
  std::vector<std::size_t> order = newestFirst();
  if (!wanted.empty()) {
    std::erase_if(order, [&](std::size_t i) {
      const std::string text = platform::text::lowerCased(records_.context(i));
      // Words match as substrings, so "cat" also finds "concatenate"; both sides are lower-cased
      // first.
      return !std::all_of(wanted.begin(), wanted.end(),
                          [&](const std::string& word) { return text.find(word) != std::string::npos; });
    });
  }
  Page page;
  page.matching = order.size();
  // With 5 matches, offset 2 and count 2 give the third and fourth while matching stays 5. An
  // offset past the end gives an empty page.
  for (std::size_t n = offset; n < order.size() && page.entries.size() < count; ++n) {
    const std::size_t i = order[n];
    page.entries.push_back(entry(i));
  }
  return page;
}

platform::Result<bool> MemoryArchive::forgetMemory(std::string_view key, std::string_view id,
                                                   std::span<const std::string> alsoKeys,
                                                   const AlsoWrite& alsoWrite) {
  // The main key goes first: the callback reads it as current[0] and passes the values from index
  // 1 on to alsoWrite.
  std::vector<std::string> keys{std::string(key)};
  keys.insert(keys.end(), alsoKeys.begin(), alsoKeys.end());
  bool found = false;
  std::lock_guard lock(mutex_);
  auto changed = prefs_.updateKeys(
      keys,
      [&](const std::vector<std::optional<platform::StoredValue>>& current)
          -> platform::Result<platform::PreferenceStore::KeyWrites> {
        // Reset inside the callback so that a repeated run starts afresh.
        found = false;
        const auto* bytes = current[0] && current[0]->asDeclared ? std::get_if<platform::Bytes>(&current[0]->value)
                                                                 : nullptr;
        if (!bytes) return platform::PreferenceStore::KeyWrites{};
        std::string stored = bytes->bytes;
        auto decoded = decodeMemoryDocument(stored);
        // Unlike an append, a deletion does not replace a document it cannot decode; it returns
        // the error.
        if (!decoded) return decoded.error();
        const MemoryRecords& records = decoded.value();
        std::string document = "[]";
        std::size_t kept = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
          // The loop goes on after a hit, so records with equal time and text, and thus equal ids,
          // all go.
          if (memoryId(records.createdAt(i), records.context(i)) == id) {
            found = true;
            continue;
          }
          auto encoded = encodeMemoryRecord(records.record(i));
          if (!encoded) return encoded.error();
          // kept counts the records already written, not the loop index: dropping the first of
          // three passes 0 and then 1, so no comma follows the opening bracket.
          appendToDocument(document, kept++, encoded.value());
        }
        if (!found) return platform::PreferenceStore::KeyWrites{};
        platform::PreferenceStore::KeyWrites writes{{std::string(key), platform::PrefValue(platform::Bytes{document})}};
        // alsoWrite runs only once a record was found, and its writes join the same transaction.
        if (alsoWrite) {
          const std::vector<std::optional<platform::StoredValue>> others(current.begin() + 1, current.end());
          for (auto& write : alsoWrite(others)) writes.push_back(std::move(write));
        }
        return writes;
      });
  // The cached copy may still hold the removed record, so it is dropped whatever the outcome; the
  // next read decodes again.
  clearCache();
  if (!changed) return changed.error();
  return found;
}

}  // namespace velmora::engine
