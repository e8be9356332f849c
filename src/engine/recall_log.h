// RecallLog: why a reply remembered what it did. For each of the
// character's latest replies (the last kRecallsKept), the memories its
// prompt carried: the newest ones taken by date, and the best matches of the
// similarity search with the scores that chose them.
//
// Stored as JSON text under "recallsWith" + the character's name, oldest
// first: [{"replyId":..,"at":reference seconds,"memories":[{"id","context",
// "createdAt","importance","newest":bool, and for a searched one
// "recency","relevance","score"}]}]. A value that does not decode counts
// as no recalls and is replaced by the next one recorded.
//
// Pure functions, except recordRecall; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/preference_store.h"
#include "platform/result.h"

namespace velmora::engine {

inline constexpr std::size_t kRecallsKept = 50;

struct RecalledMemory {
  std::string id;  // memoryId
  std::string context;
  double createdAt = 0;  // reference seconds
  float importance = 0;
  // One of the newest memories, taken by date; otherwise a search match.
  bool newest = false;
  // The search's terms, set for every memory the search scored: the recency
  // term, the cosine relevance and their sum with the importance.
  std::optional<float> recency;
  std::optional<float> relevance;
  std::optional<float> score;
  bool operator==(const RecalledMemory&) const = default;
};

struct ReplyRecall {
  std::string replyId;  // the id the reply's message is stored with
  double at = 0;        // reference seconds
  std::vector<RecalledMemory> memories;  // the newest first, then the matches best first
  bool operator==(const ReplyRecall&) const = default;
};

std::string encodeRecalls(const std::vector<ReplyRecall>& recalls);
platform::Result<std::vector<ReplyRecall>> decodeRecalls(std::string_view text);

// The recalls stored as `stored` (what a read gave; nothing usable: none).
std::vector<ReplyRecall> recallsFrom(const std::optional<platform::StoredValue>& stored);

// Adds `recall` after the stored ones under `key`, keeping the newest
// kRecallsKept, in one store transaction.
platform::Status recordRecall(platform::PreferenceStore& prefs, std::string_view key, ReplyRecall recall);

// The recall of the reply with `replyId`, or the newest with "".
std::optional<ReplyRecall> findRecall(const platform::PreferenceStore& prefs, std::string_view key,
                                      std::string_view replyId = "");

// The stored recalls without the memory `memoryId`; nullopt when none
// carried it (nothing to write).
std::optional<platform::PrefValue> recallsWithout(const std::optional<platform::StoredValue>& stored,
                                                  std::string_view memoryId);

}  // namespace velmora::engine
