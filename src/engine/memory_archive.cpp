#include "engine/memory_archive.h"

#include <algorithm>
#include <numeric>

#include "engine/number_text.h"
#include "store/stored_document.h"

namespace velmora::engine {

MemoryArchive::MemoryArchive(platform::PreferenceStore& prefs, platform::Log& log, const platform::Clock& clock)
    : prefs_(prefs), log_(log), clock_(clock) {}

MemoryArchive::Stored MemoryArchive::refresh(std::string_view key) {
  // The revision is read before the value: a write in between leaves the
  // cache under the older revision, so the next call decodes again.
  const std::uint64_t revision = prefs_.revision(key);
  if (revision == 0 || revision != cachedRevision_ || key != cachedKey_) {
    cachedKey_ = std::string(key);
    cachedRevision_ = revision;
    records_ = MemoryRecords();
    cachedState_ = Stored::absent;
    if (revision != 0) {
      auto bytes = prefs_.dataValue(key);
      cachedState_ = Stored::notData;
      if (bytes) {
        auto decoded = decodeMemoryDocument(*bytes);
        cachedState_ = decoded ? Stored::decoded : Stored::undecodable;
        if (decoded) records_ = std::move(decoded).value();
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
  Stored stored = refresh(key);
  std::optional<std::string> base;
  // Another process may rewrite the document between the revision check and
  // the read; try again a few times before giving up on this append.
  for (int attempt = 0; stored == Stored::decoded && attempt < 3; ++attempt) {
    base = cachedDocumentBytes(key);
    if (base) break;
    stored = refresh(key);
  }
  if (stored == Stored::decoded && !base) {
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

  std::string document = stored == Stored::decoded
                             ? appendToDocument(std::move(*base), records_.size(), encoded.value())
                             : "[" + encoded.value() + "]";
  auto written = prefs_.setValue(key, platform::Bytes{std::move(document)});
  if (!written) {
    log_.line("Error storing memories: " + written.error().description);
    return;
  }
  if (stored != Stored::decoded) records_ = MemoryRecords();
  records_.append(record);
  cachedKey_ = std::string(key);
  cachedRevision_ = prefs_.revision(key);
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

std::optional<std::vector<std::string>> MemoryArchive::searchMemories(std::span<const float> query,
                                                                      std::string_view key, std::size_t count) {
  std::lock_guard lock(mutex_);
  if (refresh(key) != Stored::decoded) return std::nullopt;
  const double now = services::referenceSeconds(clock_.now());
  const std::vector<MemoryScore> scores = scoreMemories(records_, query, euclideanNorm(query), now);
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

}  // namespace velmora::engine
