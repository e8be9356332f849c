/*
 * Turns text into rated, embedded memories and finds them again for a reply turn. On the way in,
 * recordMemory leads through rateImportance and storeMemory to addImportance, each step started by
 * the outcome of the one before. On the way out, retrieveMemories reads the newest entries
 * straight from the archive and pays for an embedding search only when those fill the window.
 * searchMemories and retrieveMemories share searchMatches, which reports failure as an empty list,
 * while findByMeaning keeps errors apart from empty results.
 */
#include "engine/memory_stream.h"

#include <algorithm>

#include "engine/agent_types.h"
#include "engine/memory_prompts.h"
#include "engine/number_text.h"
#include "engine/text_lines.h"
#include "platform/text.h"

namespace velmora::engine {
namespace {

// The key to send under the own-key rule, or nullopt when the operation must
// stop silently.
std::optional<std::optional<std::string>> requestKey(const MemoryOwner& owner) {
  const services::OwnKeyDecision decision = owner.ownKeyForRequest();
  // The outer nullopt means stop. An inner optional without a key is still permission to send, so
  // callers test the outer one before they dereference it.
  if (decision.kind == services::OwnKeyDecision::Kind::Stop) return std::nullopt;
  return decision.apiKey();
}

constexpr double kRatingTemperature = 0.3;

}  // namespace

MemoryStream::MemoryStream(MemoryOwner& owner, const platform::Platform& platform,
                           services::OpenAIEmbeddingAPI& embeddingAPI, store::MessageStore& messageStore)
    : owner_(owner),
      platform_(platform),
      embeddingAPI_(embeddingAPI),
      messageStore_(messageStore),
      archive_(platform.prefs, platform.log, platform.clock),
      currentImportanceSum_(platform.prefs, platform.log, settings::keys::currentImportanceSum) {}

MemoryStream::~MemoryStream() { life_.end(); }

void MemoryStream::postToMain(std::function<void()> task) { platform_.mainQueue.post(life_.guard(std::move(task))); }

void MemoryStream::postToStore(std::function<void()> task) { platform_.storeQueue.post(life_.guard(std::move(task))); }

// --- making a memory

void MemoryStream::recordMemory(const std::string& summary) {
  // The date becomes part of the text itself, so it is rated, embedded and stored along with the
  // summary.
  const std::string memoryText = "Date: " + platform::text::mediumDateTime(platform_.clock.now()) + ", " + summary;
  // The key is read once here and handed down the chain, so the memory lands in the list that was
  // current when it was recorded, even if the owner's key changes while requests are under way.
  rateImportance(memoryText, owner_.memoriesKey());
}

void MemoryStream::rateImportance(const std::string& memoryText, const std::string& key) {
  // The callback captures copies of the text and key, because the caller's references may be gone
  // by the time the answer arrives.
  owner_.requestChat(importancePrompt(memoryText), std::string(kSideRequestModel), kRatingTemperature,
                     life_.guard([this, memoryText, key](std::string answer) {
                       platform_.log.line(">>>> raw score: " + answer);
                       const float importance = importanceFromRating(answer);
                       platform_.log.line(memoryText + "\nImportance score: " + numberText(importance));
                       storeMemory(memoryText, key, importance);
                     }));
}

void MemoryStream::storeMemory(const std::string& memoryText, const std::string& key, float importance) {
  const auto apiKey = requestKey(owner_);
  // Stopping here leaves the memory neither stored nor counted towards reflection, unlike a failed
  // embedding, which still adds its importance.
  if (!apiKey) return;
  embeddingAPI_.requestEmbedding(
      memoryText, *apiKey, importance, life_.guard([this, key, importance](services::EmbeddingResult result) {
        if (!result) {
          platform_.log.line("Error1: " + result.error().description);
          postToMain([this, importance] { addImportance(importance); });
          return;
        }
        // The importance is posted from inside the store task, after the append call, so a
        // reflection it sets off starts only once the append has been attempted.
        postToStore([this, key, importance, record = std::move(result).value().record] {
          archive_.appendMemory(record, key);
          postToMain([this, importance] { addImportance(importance); });
        });
      }));
}

void MemoryStream::addImportance(float importance) {
  // The addition happens inside the update callback, on the sum the store hands in. Without a new
  // sum there is nothing to compare, so the step ends.
  const std::optional<double> added = currentImportanceSum_.update([importance](double sum) { return sum + importance; });
  if (!added) return;
  const double sum = *added;
  platform_.log.line("Current Importance Sum: " + numberText(sum) + ", Threshold: " + numberText(kImportantSumThreshold));
  // Only a sum strictly above the threshold goes on; one exactly equal waits for the next memory.
  // Written as a negated comparison, the test also returns on NaN.
  if (!(sum > kImportantSumThreshold)) return;
  owner_.showStatus("Personality evolution in progress...");
  // The sum goes back to 0 only when the reflection reports its end. Until then it keeps its
  // value, so another memory arriving meanwhile can pass the threshold again.
  owner_.reflect(life_.guard([this] {
    owner_.showStatus("Personality evolved.");
    currentImportanceSum_.set(0.0);
  }));
}

// --- retrieving memories

void MemoryStream::searchMemories(const std::string& query, std::optional<std::string> apiKey,
                                  const std::string& key, std::size_t count,
                                  std::function<void(std::vector<std::string>)> completion) {
  searchMatches(query, std::move(apiKey), key, count,
                [completion = std::move(completion)](std::vector<MemoryArchive::Match> found) {
                  std::vector<std::string> contexts;
                  for (MemoryArchive::Match& match : found) contexts.push_back(std::move(match.context));
                  completion(std::move(contexts));
                });
}

void MemoryStream::searchMatches(const std::string& query, std::optional<std::string> apiKey,
                                 const std::string& key, std::size_t count,
                                 std::function<void(std::vector<MemoryArchive::Match>)> completion) {
  // The importance of 0 is a filler: only the vector of the result is used, and its record is
  // dropped.
  embeddingAPI_.requestEmbedding(
      query, std::move(apiKey), 0.0f,
      life_.guard([this, key, count, completion = std::move(completion)](services::EmbeddingResult result) {
        if (!result) {
          platform_.log.line("Error: " + result.error().description);
          // An empty list lets a reply turn carry on with just its recent memories when the
          // embedding fails.
          completion({});
          return;
        }
        // Decoding and scoring a large archive is store work; the completion
        // runs inside the same visit, so it never outlives the stream.
        postToStore([this, key, count, completion, vector = std::move(result).value().vector] {
          // An archive that gives no result looks the same here as one without matches;
          // findByMeaning tells the two apart.
          completion(archive_.searchMatches(vector, key, count).value_or(std::vector<MemoryArchive::Match>{}));
        });
      }));
}

void MemoryStream::findByMeaning(const std::string& text, const std::string& key, std::size_t count,
                                 MatchesCompletion completion) {
  const auto apiKey = requestKey(owner_);
  if (!apiKey) {
    completion(platform::Error::own("\"useMyKey\" is on and \"myAPIKey\" is not a usable key"));
    return;
  }
  embeddingAPI_.requestEmbedding(
      text, *apiKey, 0.0f,
      life_.guard([this, key, count, completion = std::move(completion)](services::EmbeddingResult result) {
        if (!result) return completion(result.error());
        postToStore([this, key, count, completion, vector = std::move(result).value().vector] {
          auto ranked = archive_.rankMemories(vector, key, count);
          if (ranked) return completion(std::move(ranked).value());
          // A ranking without a value can mean that nothing is stored or that the document is
          // unreadable. The preference decides: no value under the key is an empty list, otherwise
          // an error is reported.
          if (!platform_.prefs.value(key)) return completion(std::vector<MemoryArchive::Match>{});
          // The name is what follows the prefix in the key. The min keeps substr from throwing on
          // a key shorter than the prefix, which then yields an empty name.
          const std::string name = key.substr(std::min(key.size(), settings::keys::memoriesPrefix.size()));
          completion(platform::Error::own("the stored memories of " + name + " cannot be read"));
        });
      }));
}

std::string MemoryStream::searchQuery(const std::string& userInput, std::size_t count) {
  const std::string lines = messageStore_.recentChatText(count, false);
  platform_.log.line(lines);
  return lines.empty() ? userInput : lines;
}

void MemoryStream::retrieveMemories(const std::string& userInput, Continuation continuation) {
  const MemoryWindow window = owner_.memoryWindow();
  platform_.log.line("recentMemory: " + std::to_string(window.recentMemory) +
                     ", lastConversion: " + std::to_string(window.lastConversion) +
                     ", topMatchMemory: " + std::to_string(window.topMatchMemory));
  const std::string memoriesKey = owner_.memoriesKey();
  const std::vector<MemoryArchive::Entry> newest =
      archive_.recentEntries(memoriesKey, static_cast<std::size_t>(window.recentMemory));
  std::vector<std::string> recent;
  std::vector<RecalledMemory> recalled;
  for (const MemoryArchive::Entry& entry : newest) {
    recent.push_back(entry.context);
    // The true marks the entry as chosen for being new; recency, relevance and score stay empty
    // because no search scored it.
    recalled.push_back(RecalledMemory{entry.id, entry.context, entry.createdAt, entry.importance, true, {}, {}, {}});
  }
  std::string recentText = joinLines(recent);
  // Fewer entries than asked for means the whole list is already in hand, so a search could add
  // nothing. With a window of 5, 3 stored memories end the step here, while 5 go on to the search.
  if (recent.size() < static_cast<std::size_t>(window.recentMemory)) {
    continuation(MemoryParts{"", std::move(recentText), std::move(recalled)});
    return;
  }

  const std::string query = searchQuery(userInput, static_cast<std::size_t>(window.lastConversion));
  platform_.log.line("query text is: " + query);
  const auto apiKey = requestKey(owner_);
  // The continuation is dropped without being called, so a caller must not count on it to finish
  // its turn.
  if (!apiKey) return;
  // The callback moves its captured text and list into the result, which is why it is mutable and
  // good for one call only.
  searchMatches(query, *apiKey, memoriesKey, static_cast<std::size_t>(window.topMatchMemory),
                [recent, recentText = std::move(recentText), recalled = std::move(recalled),
                 continuation = std::move(continuation)](std::vector<MemoryArchive::Match> found) mutable {
                  std::vector<std::string> top;
                  for (const MemoryArchive::Match& match : found) {
                    // Matches are compared by text, not id, so an older copy of a recent memory is
                    // skipped too. Skipped matches are not replaced: 3 found with 2 already recent
                    // leave 1.
                    if (std::find(recent.begin(), recent.end(), match.context) != recent.end()) continue;
                    top.push_back(match.context);
                    recalled.push_back(RecalledMemory{match.id, match.context, match.createdAt, match.importance,
                                                      false, match.recency, match.relevance, match.score});
                  }
                  continuation(MemoryParts{joinLines(top), std::move(recentText), std::move(recalled)});
                });
}

}  // namespace velmora::engine
