// MemoryRecords: the decoded form of a stored memories document, laid out
// for fast similarity scans (every vector back to back, each with its norm),
// plus the document's codec and the search ranking.
//
// The stored document is a UTF-8 JSON array of objects, oldest first, each
// with the required keys "context" (text), "embedding" (array of 32-bit
// floats), "createdAt" (seconds since 2001-01-01 00:00:00 UTC) and
// "importance" (32-bit float); other keys are ignored.
//
// Plain values and pure functions: one thread at a time per object.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "services/embedding_data.h"

namespace velmora::engine {

class MemoryRecords {
 public:
  std::size_t size() const { return contexts_.size(); }

  const std::string& context(std::size_t i) const { return contexts_[i]; }
  double createdAt(std::size_t i) const { return createdAt_[i]; }  // reference seconds
  float importance(std::size_t i) const { return importance_[i]; }
  std::span<const float> embedding(std::size_t i) const {
    return {values_.data() + offsets_[i], offsets_[i + 1] - offsets_[i]};
  }
  // √Σm² over the whole vector, in single precision.
  float norm(std::size_t i) const { return norms_[i]; }

  void append(std::string context, std::span<const float> embedding, double createdAt, float importance);
  void append(const services::EmbeddingData& record);
  services::EmbeddingData record(std::size_t i) const;

 private:
  std::vector<std::string> contexts_;
  std::vector<double> createdAt_;
  std::vector<float> importance_;
  std::vector<std::size_t> offsets_{0};  // size() + 1 entries into values_
  std::vector<float> values_;
  std::vector<float> norms_;
};

// Decodes a stored document. `bytes` may gain spare capacity (the parser
// reads a little past the end); its contents are unchanged. Fails, naming
// the problem, on anything but an array of complete records.
platform::Result<MemoryRecords> decodeMemoryDocument(std::string& bytes);

// One record as the document writes it: {"context":...,"embedding":[...],
// "createdAt":...,"importance":...}, floats in their shortest exact form.
// Fails on text that is not UTF-8 or a number that is not finite.
platform::Result<std::string> encodeMemoryRecord(const services::EmbeddingData& record);

// Adds `record` (already encoded) at the end of `document`, a stored array
// known to decode with `existing` records, without touching the rest.
void appendToDocument(std::string& document, std::size_t existing, std::string_view record);

// A record's id: 10 hex digits of a 64-bit FNV-1a hash of its creation time
// (the double's bits) and its text. It is derived, never stored, so the
// document keeps its form; unlike a position it survives the removal of
// other records, and records alike in both time and text share it (so
// forgetting one forgets its copies too).
std::string memoryId(double createdAt, std::string_view context);

// --- search ranking

// Σ aᵢbᵢ and √Σaᵢ² in single precision, with independent partial sums.
float dotProduct(const float* a, const float* b, std::size_t n);
float euclideanNorm(std::span<const float> v);

struct MemoryScore {
  bool compared = false;  // false: the record's vector is shorter than the query
  float relevance = 0;    // cosine similarity over the query's length; 0 for a zero vector
  float recency = 0;      // the decay over the record's age (always 1)
  float score = 0;        // recency + relevance + importance
};

// Scores every record against `query` (`queryNorm` = euclideanNorm(query)),
// in stored order. `now` in reference seconds.
std::vector<MemoryScore> scoreMemories(const MemoryRecords& records, std::span<const float> query,
                                       float queryNorm, double now);

// Indices of the `count` best compared records, highest score first; equal
// scores keep stored order.
std::vector<std::size_t> bestMemories(const std::vector<MemoryScore>& scores, std::size_t count);

}  // namespace velmora::engine
