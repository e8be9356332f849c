/*
 * Keeps a JSON list, under a preference key, of the memories that went into each reply. Recording,
 * lookup and removal all read it through recallsFrom, which turns a missing or undecodable value
 * into an empty list. Entries stand in the order they were recorded, and both the trimming and the
 * lookup of the latest reply rely on the newest being last. The encoder and decoder must agree on
 * the key names.
 */
#include "engine/recall_log.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace velmora::engine {
namespace {

using nlohmann::json;

json memoryJson(const RecalledMemory& memory) {
  json out = {{"id", memory.id},
              {"context", memory.context},
              {"createdAt", memory.createdAt},
              {"importance", memory.importance},
              {"newest", memory.newest}};
  // Scores that were never computed are left out rather than written as null; optionalFloat reads
  // a missing key back as nullopt.
  if (memory.recency) out["recency"] = *memory.recency;
  if (memory.relevance) out["relevance"] = *memory.relevance;
  if (memory.score) out["score"] = *memory.score;
  return out;
}

std::optional<float> optionalFloat(const json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // A key that is present but holds text or null throws, which decodeRecalls catches and turns
  // into an error.
  return it->get<float>();
}

}  // namespace

std::string encodeRecalls(const std::vector<ReplyRecall>& recalls) {
  json out = json::array();
  for (const ReplyRecall& recall : recalls) {
    json memories = json::array();
    for (const RecalledMemory& memory : recall.memories) memories.push_back(memoryJson(memory));
    out.push_back({{"replyId", recall.replyId}, {"at", recall.at}, {"memories", std::move(memories)}});
  }
  // The replace handler substitutes invalid UTF-8 in a memory's text, where the default handler
  // would throw. The indent of -1 keeps the output on one line.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

platform::Result<std::vector<ReplyRecall>> decodeRecalls(std::string_view text) {
  try {
    const json parsed = json::parse(text);
    if (!parsed.is_array()) return platform::Error::own("the recalls are not a list");
    std::vector<ReplyRecall> recalls;
    for (const json& entry : parsed) {
      // at() throws on a missing key, so a single incomplete entry fails the whole decode and no
      // partial list is returned.
      ReplyRecall recall{entry.at("replyId").get<std::string>(), entry.at("at").get<double>(), {}};
      for (const json& memory : entry.at("memories")) {
        recall.memories.push_back(RecalledMemory{memory.at("id").get<std::string>(),
                                                 memory.at("context").get<std::string>(),
                                                 memory.at("createdAt").get<double>(),
                                                 memory.at("importance").get<float>(), memory.at("newest").get<bool>(),
                                                 optionalFloat(memory, "recency"), optionalFloat(memory, "relevance"),
                                                 optionalFloat(memory, "score")});
      }
      recalls.push_back(std::move(recall));
    }
    return recalls;
  } catch (const json::exception& error) {
    return platform::Error::own(std::string("the recalls do not decode: ") + error.what());
  }
}

std::vector<ReplyRecall> recallsFrom(const std::optional<platform::StoredValue>& stored) {
  const std::optional<platform::PrefValue> value = platform::declaredValue(stored);
  const auto* text = value ? std::get_if<std::string>(&*value) : nullptr;
  if (!text) return {};
  auto decoded = decodeRecalls(*text);
  // The decode error is dropped here, so the next recordRecall over an unreadable value begins a
  // new list.
  return decoded ? std::move(decoded).value() : std::vector<ReplyRecall>{};
}

platform::Status recordRecall(platform::PreferenceStore& prefs, std::string_view key, ReplyRecall recall) {
  auto written = prefs.update(key, [&recall](const std::optional<platform::StoredValue>& stored) {
    std::vector<ReplyRecall> recalls = recallsFrom(stored);
    recalls.push_back(std::move(recall));
    // Drops from the front, so the oldest go first: one entry over the limit removes exactly one.
    // The size check is needed because end() - kRecallsKept would otherwise fall before begin().
    if (recalls.size() > kRecallsKept) recalls.erase(recalls.begin(), recalls.end() - kRecallsKept);
    return std::optional<platform::PrefValue>(encodeRecalls(recalls));
  });
  if (!written) return written.error();
  return platform::okStatus();
}

std::optional<ReplyRecall> findRecall(const platform::PreferenceStore& prefs, std::string_view key,
                                      std::string_view replyId) {
  auto stored = prefs.read(key);
  if (!stored) return std::nullopt;
  std::vector<ReplyRecall> recalls = recallsFrom(stored.value());
  if (recalls.empty()) return std::nullopt;
  // An empty id asks for the latest reply. The check for an empty list has to come first, since
  // back() needs an element.
  if (replyId.empty()) return recalls.back();
  const auto it = std::find_if(recalls.begin(), recalls.end(),
                               [&](const ReplyRecall& recall) { return recall.replyId == replyId; });
  if (it == recalls.end()) return std::nullopt;
  return *it;
}

std::optional<platform::PrefValue> recallsWithout(const std::optional<platform::StoredValue>& stored,
                                                  std::string_view memoryId) {
  std::vector<ReplyRecall> recalls = recallsFrom(stored);
  bool removed = false;
  for (ReplyRecall& recall : recalls) {
    // The |= evaluates its right side for every recall, so removal goes on after the first hit. A
    // recall that loses its last memory stays in the list.
    removed |= std::erase_if(recall.memories, [&](const RecalledMemory& memory) { return memory.id == memoryId; }) > 0;
  }
  // Here nullopt means that no recall held the memory and the stored value needs no rewrite; it
  // does not stand for an emptied list.
  if (!removed) return std::nullopt;
  return encodeRecalls(recalls);
}

}  // namespace velmora::engine
