/*
 * Converts memory records between their stored JSON form and parallel in-memory columns, and ranks
 * them against a query vector. Decoding is all or nothing: one bad record fails the document, so
 * the encoder refuses whatever the decoder could not read back. Vectors lie end to end in one
 * float array and their norms are computed on append, which lets scoring reuse them. scoreMemories
 * gives one score per record in stored order, and bestMemories returns indexes into that same
 * order.
 */
#include "engine/memory_records.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>

#include <simdjson.h>

#include "platform/json_text.h"

namespace velmora::engine {

using platform::Error;
using platform::Result;
using platform::appendJsonString;

void MemoryRecords::append(std::string context, std::span<const float> embedding, double createdAt,
                           float importance) {
  // Each column gains one entry per record, so that index i means the same record in all of them.
  contexts_.push_back(std::move(context));
  createdAt_.push_back(createdAt);
  importance_.push_back(importance);
  values_.insert(values_.end(), embedding.begin(), embedding.end());
  // Marks where this vector ends in values_; vectors may differ in length.
  offsets_.push_back(values_.size());
  norms_.push_back(euclideanNorm(embedding));
}

void MemoryRecords::append(const services::EmbeddingData& record) {
  append(record.context, record.embedding, services::referenceSeconds(record.createdAt), record.importance);
}

services::EmbeddingData MemoryRecords::record(std::size_t i) const {
  const auto vector = embedding(i);
  return services::EmbeddingData{contexts_[i], std::vector<float>(vector.begin(), vector.end()),
                                 services::fromReferenceSeconds(createdAt_[i]), importance_[i]};
}

// Hashes the time and then the text, one byte at a time. Changing the hash, its input or the order
// changes the ids, and ids handed out before would no longer find their records.
std::string memoryId(double createdAt, std::string_view context) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof createdAt);
  // The exact bits are hashed, so times that differ only in the last bit give different ids.
  std::memcpy(&bits, &createdAt, sizeof bits);
  // Shifting takes the low byte first on any machine, so the id does not depend on byte order.
  for (int shift = 0; shift < 64; shift += 8) add(static_cast<unsigned char>(bits >> shift));
  for (const char c : context) add(static_cast<unsigned char>(c));
  constexpr char kDigits[] = "0123456789abcdef";
  std::string id(10, '0');
  // Takes the top 40 bits, four per digit, with shifts from 60 down to 24.
  for (std::size_t i = 0; i < id.size(); ++i) id[i] = kDigits[(hash >> (60 - 4 * i)) & 0xF];
  return id;
}

// --- decoding

namespace {

namespace ondemand = simdjson::ondemand;

Error decodeError(std::size_t index, std::string_view what) {
  return Error::own("record " + std::to_string(index) + ": " + std::string(what));
}

Error decodeError(std::size_t index, simdjson::error_code code) {
  return decodeError(index, simdjson::error_message(code));
}

// False for infinity and NaN as well. 1e39 is refused, while 1e-50 passes and becomes 0 as a
// float.
bool fitsFloat(double value) { return std::fabs(value) <= FLT_MAX; }

// The fields of one record as they are read; `seen` has one bit per key.
struct RecordFields {
  enum Key : unsigned { kContext = 1, kEmbedding = 2, kCreatedAt = 4, kImportance = 8, kAll = 15 };
  unsigned seen = 0;
  // Points into the parser's string buffer, so it must be copied while the parser is alive.
  std::string_view context;
  double createdAt = 0;
  float importance = 0;
};

// Appends the vector's values to `values`; on failure `values` may hold a
// partial vector, which the caller discards with the document.
simdjson::error_code readVector(ondemand::value value, std::vector<float>& values, bool& outOfRange) {
  ondemand::array array;
  if (auto error = value.get_array().get(array)) return error;
  for (auto element : array) {
    double number;
    if (auto error = element.get_double().get(number)) return error;
    if (!fitsFloat(number)) outOfRange = true;
    values.push_back(static_cast<float>(number));
  }
  return simdjson::SUCCESS;
}

Result<RecordFields> readRecord(ondemand::value element, std::size_t index, std::vector<float>& values) {
  ondemand::object object;
  if (auto error = element.get_object().get(object)) return decodeError(index, error);
  RecordFields fields;
  // The parser moves forward only, so fields are taken in whatever order the document has them.
  // Unknown keys are passed over.
  for (auto field : object) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return decodeError(index, error);
    ondemand::value value;
    if (auto error = field.value().get(value)) return decodeError(index, error);
    if (key == "context") {
      if (auto error = value.get_string().get(fields.context)) return decodeError(index, error);
      fields.seen |= RecordFields::kContext;
    } else if (key == "embedding") {
      // A second vector would be added behind the first in values, making 3 + 3 values look like
      // one vector of 6. For the other keys a repeat simply overwrites, and the last one counts.
      if (fields.seen & RecordFields::kEmbedding) return decodeError(index, "\"embedding\" given twice");
      bool outOfRange = false;
      if (auto error = readVector(value, values, outOfRange)) return decodeError(index, error);
      if (outOfRange) return decodeError(index, "\"embedding\" holds a number that does not fit a Float");
      fields.seen |= RecordFields::kEmbedding;
    } else if (key == "createdAt") {
      if (auto error = value.get_double().get(fields.createdAt)) return decodeError(index, error);
      fields.seen |= RecordFields::kCreatedAt;
    } else if (key == "importance") {
      double importance;
      if (auto error = value.get_double().get(importance)) return decodeError(index, error);
      if (!fitsFloat(importance)) return decodeError(index, "\"importance\" does not fit a Float");
      fields.importance = static_cast<float>(importance);
      fields.seen |= RecordFields::kImportance;
    }
  }
  // An empty vector still sets its bit and is accepted. When several keys are missing, the message
  // names the first in the order tested here.
  if (fields.seen != RecordFields::kAll) {
    const char* missing = !(fields.seen & RecordFields::kContext)     ? "context"
                          : !(fields.seen & RecordFields::kEmbedding) ? "embedding"
                          : !(fields.seen & RecordFields::kCreatedAt) ? "createdAt"
                                                                      : "importance";
    return decodeError(index, std::string("no value for key \"") + missing + "\"");
  }
  return fields;
}

}  // namespace

Result<MemoryRecords> decodeMemoryDocument(std::string& bytes) {
  // simdjson may read a little past the end of the text, so spare capacity is needed. The content
  // stays the same, but the caller's buffer may move, which ends pointers into it.
  bytes.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
  ondemand::parser parser;
  ondemand::document document;
  if (auto error = parser.iterate(bytes.data(), bytes.size(), bytes.capacity()).get(document)) {
    return Error::own(simdjson::error_message(error));
  }
  ondemand::array array;
  if (auto error = document.get_array().get(array)) return Error::own(simdjson::error_message(error));

  MemoryRecords records;
  std::vector<float> values;
  std::size_t index = 0;
  for (auto element : array) {
    ondemand::value value;
    if (auto error = element.get(value)) return decodeError(index, error);
    const std::size_t start = values.size();
    auto fields = readRecord(value, index, values);
    if (!fields) return fields.error();
    // append copies the text and the values, so the view and the span need to last only for this
    // call.
    records.append(std::string(fields.value().context), std::span<const float>(values).subspan(start),
                   fields.value().createdAt, fields.value().importance);
    // Empties the scratch vector but keeps its memory for the next record.
    values.resize(start);
    ++index;
  }
  // Past the array the document must hold no further token.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return Error::own("content after the array");
  return records;
}

// --- encoding

Result<std::string> encodeMemoryRecord(const services::EmbeddingData& record) {
  // Invalid text would make the whole stored document undecodable, not just this record.
  if (!simdjson::validate_utf8(record.context.data(), record.context.size())) {
    return Error::own("the memory text is not valid UTF-8");
  }
  const double createdAt = services::referenceSeconds(record.createdAt);
  const bool finite = std::isfinite(createdAt) && std::isfinite(record.importance) &&
                      std::all_of(record.embedding.begin(), record.embedding.end(),
                                  [](float v) { return std::isfinite(v); });
  // JSON has no form for NaN or infinity.
  if (!finite) return Error::own("a number of the memory is not finite");

  std::string out;
  // Only an estimate; a longer record makes the string grow.
  out.reserve(record.context.size() + record.embedding.size() * 14 + 96);
  out += "{\"context\":";
  appendJsonString(out, record.context);
  out += ",\"embedding\":[";
  for (std::size_t i = 0; i < record.embedding.size(); ++i) {
    if (i > 0) out += ',';
    platform::appendNumber(out, record.embedding[i]);
  }
  out += "],\"createdAt\":";
  platform::appendNumber(out, createdAt);
  out += ",\"importance\":";
  platform::appendNumber(out, record.importance);
  out += '}';
  return out;
}

void appendToDocument(std::string& document, std::size_t existing, std::string_view record) {
  // Cuts at the last closing bracket, which also drops white space after it. "[]" with 0 existing
  // becomes "[r]", and "[a]" with 1 becomes "[a,r]". existing must match the document's contents,
  // since it alone decides the comma; text without a closing bracket is replaced by a new list.
  const std::size_t close = document.find_last_of(']');
  document.resize(close == std::string::npos ? 0 : close);
  if (document.empty()) document.push_back('[');
  if (existing > 0) document += ',';
  document += record;
  document += ']';
}

// --- ranking

float dotProduct(const float* a, const float* b, std::size_t n) {
  // Independent partial sums let the compiler keep several vector registers
  // busy; one running sum would force strict left-to-right order.
  constexpr std::size_t kLanes = 16;
  float partial[kLanes] = {};
  std::size_t i = 0;
  // For n = 35 this handles two blocks of 16 and the next loop the last 3; below 16 the next loop
  // does all the work.
  for (; i + kLanes <= n; i += kLanes) {
    for (std::size_t j = 0; j < kLanes; ++j) partial[j] += a[i + j] * b[i + j];
  }
  float sum = 0;
  for (; i < n; ++i) sum += a[i] * b[i];
  for (float p : partial) sum += p;
  return sum;
}

float euclideanNorm(std::span<const float> v) { return std::sqrt(dotProduct(v.data(), v.data(), v.size())); }

namespace {

// (1 - 1e-25) rounds to exactly 1 in single precision, so recency is 1 for
// every record and the ranking is by relevance plus importance.
constexpr float kRecencyDecay = 1.0f - 1e-25f;

}  // namespace

std::vector<MemoryScore> scoreMemories(const MemoryRecords& records, std::span<const float> query,
                                       float queryNorm, double now) {
  std::vector<MemoryScore> scores(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto vector = records.embedding(i);
    // The entry keeps its default and is left out of the ranking.
    if (vector.size() < query.size()) continue;
    // A longer vector is compared by its leading values only, so its stored norm would be too
    // large: for (3, 4, 12) and a query of 2 values the norm is 5, not 13.
    const float norm = vector.size() == query.size() ? records.norm(i) : euclideanNorm(vector.first(query.size()));
    const float denominator = queryNorm * norm;
    // Cosine similarity; a zero vector on either side gives 0 instead of a division by zero.
    float relevance = denominator > 0 ? dotProduct(query.data(), vector.data(), query.size()) / denominator : 0.0f;
    // Very large values can overflow to infinity or NaN, and a NaN score would break the ordering
    // that the sort in bestMemories needs.
    if (!std::isfinite(relevance)) relevance = 0;
    const auto ageHours = static_cast<float>((records.createdAt(i) - now) / 3600.0);
    const float recency = std::pow(kRecencyDecay, ageHours);
    // Relevance 0.8 and importance 0.12 give 1 + 0.8 + 0.12 = 1.92.
    scores[i] = MemoryScore{true, relevance, recency, recency + relevance + records.importance(i)};
  }
  return scores;
}

std::vector<std::size_t> bestMemories(const std::vector<MemoryScore>& scores, std::size_t count) {
  std::vector<std::size_t> order;
  order.reserve(scores.size());
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i].compared) order.push_back(i);
  }
  // Keeps the middle iterator of the sort within the list when count is larger.
  const std::size_t kept = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      if (scores[a].score != scores[b].score) return scores[a].score > scores[b].score;
                      // partial_sort is not stable, so ties are settled by index: scores 1.5, 1.9,
                      // 1.5 with count 2 give 1, 0.
                      return a < b;
                    });
  order.resize(kept);
  return order;
}

}  // namespace velmora::engine
