/*
 * Serves reads, searches and appends of memory records from one cached copy of a preference value.
 * Each operation takes mutex_, has refresh() compare the cached key and revision with the store,
 * and goes on according to the state it returns. Readers then work on records_. An append splices
 * encoded text onto cachedBytes_, writes the result on condition that the revision is unchanged,
 * and moves the cache on to what it wrote. A lost race clears the cache, so the next attempt reads
 * the store again.
 */
#include "engine/memory_archive.h"

#include <algorithm>
#include <numeric>

#include "engine/number_text.h"
#include "platform/text.h"
#include "store/stored_document.h"

namespace velmora::engine {

MemoryArchive::MemoryArchive(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock)
    : prefs_(prefs), log_(log), clock_(clock) {}

namespace {

// Other processes append rarely; an append that loses the race this often is
// dropped with a console line rather than retried for ever.
constexpr int kAppendAttempts = 8;

}  // namespace

// readError_ is left alone: it is read only while cachedState_ is unreadable, and refresh() sets
// the two together.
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
  // Revision 0 never matches, so an absent or unreadable value, which leaves cachedRevision_ at 0,
  // is read again on every call.
  const bool current = revision != 0 && revision == cachedRevision_ && key == cachedKey_;
  // After a plain load the bytes are empty, so the first append reads the document once more; a
  // successful append then leaves them in place for the next one. For a value that is not usable
  // records, the held value plays the same part.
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
      // Taken from the value just read, not from the earlier revision() call: the store may have
      // changed between the two, and the conditional write must name the revision these bytes
      // belong to.
      cachedRevision_ = value.revision;
      auto* bytes = std::get_if<platform::Bytes>(&value.value);
      if (!value.asDeclared || !bytes) {
        cachedState_ = Stored::notData;
      } else if (auto decoded = decodeMemoryDocument(bytes->bytes)) {
        cachedState_ = Stored::decoded;
        records_ = std::move(decoded).value();
        // The bytes can be moved away after decoding because the records own copies of their texts
        // and vectors.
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
    // An undecodable document counts as found, so the log can say so while loadMemories() still
    // returns nothing. The line is written on every call, including those answered from the cache.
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
  for (std::size_t i = 0; i < records_.size(); ++i) list.push_back(records_.record(i));
  return list;
}

void MemoryArchive::appendMemory(const services::EmbeddingData& record, std::string_view key) {
  services::EmbeddingData repaired = record;
  // Repair comes before encoding, which rejects invalid UTF-8. The repaired copy goes into both
  // the document and records_, so the two agree.
  platform::text::repairUtf8InPlace(repaired.context);
  auto encoded = encodeMemoryRecord(repaired);
  if (!encoded) {
    log_.line("Error encoding data");
    return;
  }
  // Encoding touches no shared state, so it is done before locking, and once for all attempts.
  std::lock_guard lock(mutex_);
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    if (tryAppend(key, repaired, encoded.value())) return;
  }
  log_.line("Error storing memories: the stored memories kept changing");
}

// True means there is nothing left to try, not that the record was stored: errors also return true
// after logging.
bool MemoryArchive::tryAppend(std::string_view key, const services::EmbeddingData& record,
                              const std::string& encoded) {
  const Stored stored = refresh(key, true);
  if (stored == Stored::unreadable) {
    // What cannot be read is not written over.
    log_.line("Error storing memories: " + readError_);
    return true;
  }
  if (stored == Stored::undecodable || stored == Stored::notData) {
    // If the old value cannot be kept aside, the append is given up and that value stays where it
    // is.
    auto kept = store::keepAside(prefs_, log_, clock_, key, *heldAside_);
    if (!kept) {
      log_.line("Error storing memories: " + kept.error().description);
      return true;
    }
  }
  // Starts a new list, but cachedRevision_ stays as refresh() left it, so the write is still
  // refused if another writer stored something meanwhile.
  if (stored != Stored::decoded) {
    records_ = MemoryRecords();
    cachedBytes_ = "[]";
  }

  std::string document = cachedBytes_;
  appendToDocument(document, records_.size(), encoded);
  auto written = prefs_.writeValueIfRevision(key, platform::Bytes{document}, cachedRevision_);
  if (!written) {
    clearCache();
    log_.line("Error storing memories: " + written.error().description);
    return true;
  }
  if (!written.value()) {
    clearCache();  // another writer came first: read and splice again
    return false;
  }
  // Records, bytes and revision advance together after the write, so the next refresh() finds the
  // cache current and decodes nothing.
  records_.append(record);
  cachedBytes_ = std::move(document);
  heldAside_.reset();
  cachedKey_ = std::string(key);
  cachedRevision_ = *written.value();
  cachedState_ = Stored::decoded;
  return true;
}

std::vector<std::string> MemoryArchive::recentMemories(std::string_view key, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return {};
  std::vector<std::size_t> order(records_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Sorts positions, not records, which leaves records_ in stored order. Creation times 5, 9, 5
  // give the order 1, 0, 2, and a count of 2 keeps 1 and 0.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return records_.createdAt(a) > records_.createdAt(b); });
  order.resize(std::min(count, order.size()));
  std::vector<std::string> contexts;
  contexts.reserve(order.size());
  for (std::size_t i : order) contexts.push_back(records_.context(i));
  return contexts;
}

// The query's norm is computed once here for all records, and the clock is converted to the same
// reference seconds that createdAt uses.
std::vector<MemoryScore> MemoryArchive::scoreAll(std::span<const float> query) const {
  return scoreMemories(records_, query, euclideanNorm(query), services::referenceSeconds(clock_.now()));
}

std::optional<std::vector<std::string>> MemoryArchive::searchMemories(std::span<const float> query,
                                                                      std::string_view key, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return std::nullopt;
  const std::vector<MemoryScore> scores = scoreAll(query);
  for (std::size_t i = 0; i < scores.size(); ++i) {
    log_.line("current context: " + records_.context(i));
    if (scores[i].compared) {
      log_.line("semantic_sim: " + numberText(scores[i].relevance) + "  importance: " +
                numberText(records_.importance(i)));
    } else {
      log_.line("semantic_sim: not compared, the memory's vector has " +
                std::to_string(records_.embedding(i).size()) + " values and the query's " +
                std::to_string(query.size()));
    }
  }
  std::vector<std::string> contexts;
  for (std::size_t i : bestMemories(scores, count)) contexts.push_back(records_.context(i));
  return contexts;
}

std::optional<std::vector<MemoryArchive::Match>> MemoryArchive::rankMemories(std::span<const float> query,
                                                                            std::string_view key,
                                                                            std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return std::nullopt;
  const std::vector<MemoryScore> scores = scoreAll(query);
  std::vector<Match> matches;
  for (std::size_t i : bestMemories(scores, count)) {
    matches.push_back(Match{records_.context(i), scores[i].relevance, records_.importance(i), scores[i].score});
  }
  return matches;
}

}  // namespace velmora::engine
