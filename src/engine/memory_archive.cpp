#include "engine/memory_archive.h"

#include <algorithm>
#include <numeric>

#include "engine/number_text.h"
#include "store/stored_document.h"

namespace velmora::engine {

MemoryArchive::MemoryArchive(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock)
    : prefs_(prefs), log_(log), clock_(clock) {}

MemoryArchive::Stored MemoryArchive::refresh(std::string_view key, bool keepBytes) {
  // The revision is read before the value: a write in between leaves the
  // cache under the older revision, so the next call decodes again.
  const std::uint64_t revision = prefs_.revision(key);
  if (revision == 0 || revision != cachedRevision_ || key != cachedKey_) {
    cachedKey_ = std::string(key);
    cachedRevision_ = revision;
    records_ = MemoryRecords();
    cachedBytes_.clear();
    cachedState_ = Stored::absent;
    if (revision != 0) {
      auto bytes = prefs_.dataValue(key);
      cachedState_ = Stored::notData;
      if (bytes) {
        auto decoded = decodeMemoryDocument(*bytes);
        cachedState_ = decoded ? Stored::decoded : Stored::undecodable;
        if (decoded) records_ = std::move(decoded).value();
        if (decoded && keepBytes) cachedBytes_ = std::move(*bytes);
      }
    }
  }
  const bool hasData = cachedState_ == Stored::decoded || cachedState_ == Stored::undecodable;
  log_.line(hasData ? "Data found in UserDefaults" : "No data found in UserDefaults");
  return cachedState_;
}

std::optional<std::string> MemoryArchive::cachedDocumentBytes(std::string_view key) {
  auto bytes = prefs_.dataValue(key);
  if (!bytes || prefs_.revision(key) != cachedRevision_) return std::nullopt;
  return bytes;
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
  std::lock_guard lock(mutex_);
  Stored stored = refresh(key, true);
  // The bytes the new record is spliced onto must be those the cached
  // records were decoded from. Another process may rewrite the document
  // between the revision check and the read; try again a few times before
  // giving up on this append.
  for (int attempt = 0; stored == Stored::decoded && cachedBytes_.empty() && attempt < 3; ++attempt) {
    if (auto bytes = cachedDocumentBytes(key)) {
      cachedBytes_ = std::move(*bytes);
    } else {
      stored = refresh(key, true);
    }
  }
  if (stored == Stored::decoded && cachedBytes_.empty()) {
    log_.line("Error storing memories: the stored memories kept changing");
    return;
  }

  auto encoded = encodeMemoryRecord(record);
  if (!encoded) {
    log_.line("Error encoding data");
    return;
  }
  if (stored == Stored::undecodable || stored == Stored::notData) {
    auto kept = store::keepAside(prefs_, log_, clock_, key);
    if (!kept) {
      log_.line("Error storing memories: " + kept.error().description);
      return;
    }
  }
  if (stored != Stored::decoded) {
    records_ = MemoryRecords();
    cachedBytes_ = "[]";
  }

  appendToDocument(cachedBytes_, records_.size(), encoded.value());
  auto written = prefs_.writeValue(key, platform::Bytes{cachedBytes_});
  if (!written) {
    // The store still holds the old document; the kept bytes no longer match it.
    cachedBytes_.clear();
    log_.line("Error storing memories: " + written.error().description);
    return;
  }
  records_.append(record);
  cachedKey_ = std::string(key);
  cachedRevision_ = written.value();
  cachedState_ = Stored::decoded;
}

std::vector<std::string> MemoryArchive::recentMemories(std::string_view key, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return {};
  std::vector<std::size_t> order(records_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return records_.createdAt(a) > records_.createdAt(b); });
  order.resize(std::min(count, order.size()));
  std::vector<std::string> contexts;
  contexts.reserve(order.size());
  for (std::size_t i : order) contexts.push_back(records_.context(i));
  return contexts;
}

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
