// MemoryStream: the character's long-term memory. Every conversation summary
// becomes a memory (rated for importance by the chat model, embedded,
// appended to the stored list under the owner's memoriesKey) whose
// importance is added towards reflection; a reply turn retrieves the newest
// memories plus the best matches of a similarity search against the last
// few messages.
//
// Threads: recordMemory, rateImportance's answer and addImportance run on
// the main queue. The embedding answers of storeMemory and searchMemories
// arrive on the HTTP client's thread and hand their store work — the append,
// the decoding and scoring, and so retrieveMemories' continuation after a
// search — to the platform's store queue, so a large document never holds
// up the HTTP thread. Every request first applies the owner's own-key rule:
// when the user's key is not usable the operation stops silently.
//
// Lifetime: owned by the engine and destroyed on the main queue (or once it
// has stopped). Every callback that may run later (a request's completion, a
// task on a queue) runs inside the stream's Lifetime: it runs entirely while
// the stream lives, or does nothing; the destructor waits for one in
// progress on another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/lifetime.h"
#include "engine/memory_archive.h"
#include "engine/memory_owner.h"
#include "engine/recall_log.h"
#include "platform/platform.h"
#include "services/openai_embedding_api.h"
#include "settings/preference_field.h"
#include "store/message_store.h"

namespace velmora::engine {

// What a reply turn learns from memory: the best matches of the search that
// are not among the recent ones, and the newest memories, each joined with
// "\n"; and each of those memories with what chose it (the newest first,
// then the matches, best first), for the reply's recall record.
struct MemoryParts {
  std::string topMatches;
  std::string recent;
  std::vector<RecalledMemory> recalled;
};

class MemoryStream {
 public:
  // Receives the memory parts of a turn; runs on the main queue when no
  // search was needed, on the store queue after a search.
  using Continuation = std::function<void(MemoryParts)>;

  // `owner`, `embeddingAPI` and `messageStore` must outlive the stream.
  MemoryStream(MemoryOwner& owner, const platform::Platform& platform, services::OpenAIEmbeddingAPI& embeddingAPI,
               store::MessageStore& messageStore);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // The stored records (see MemoryArchive).
  MemoryArchive& archive() { return archive_; }

  // Main queue. "Date: " + now as a medium date-time + ", " + summary
  // becomes a memory under the current memoriesKey.
  void recordMemory(const std::string& summary);
  // Main queue. Asks the chat model how important `memoryText` is, then
  // stores it with that importance.
  void rateImportance(const std::string& memoryText, const std::string& key);
  // Embeds and appends the memory (on failure logs "Error1: " + the error
  // and stores nothing); either way adds its importance on the main queue.
  void storeMemory(const std::string& memoryText, const std::string& key, float importance);
  // Main queue. Adds to "currentImportanceSum" (in one store transaction);
  // above the threshold sets the status line and starts the owner's
  // reflection, whose end sets "Personality evolved." and the sum back to 0.
  void addImportance(float importance);

  // Embeds `query` and completes with the contexts of the `count` best
  // records under `key`; an empty list when the embedding fails (logs
  // "Error: " + the error) or nothing usable is stored. Completes on the
  // store queue (on the HTTP client's thread when the embedding failed,
  // synchronously when the request cannot be built), and not at all once the
  // stream is gone.
  void searchMemories(const std::string& query, std::optional<std::string> apiKey, const std::string& key,
                      std::size_t count, std::function<void(std::vector<std::string>)> completion);

  // For a list of memories searched by meaning: embeds `text` under the
  // own-key rule and ranks the memories under `key` against it, best first,
  // at most `count`, each with its scores. Completes once: on the store
  // queue, or at once when the own key is not usable; an error (its
  // description says what) when the key is not usable, the embedding fails
  // or the stored memories cannot be read; an empty list when none are
  // stored. Not at all once the stream is gone.
  using MatchesCompletion = std::function<void(platform::Result<std::vector<MemoryArchive::Match>>)>;
  void findByMeaning(const std::string& text, const std::string& key, std::size_t count,
                     MatchesCompletion completion);

  // The memory step of a reply turn for `userInput`; ends by handing the
  // memory parts to `continuation`, or stops silently under the own-key rule.
  void retrieveMemories(const std::string& userInput, Continuation continuation);

 private:
  // searchMemories keeping each match's scores.
  void searchMatches(const std::string& query, std::optional<std::string> apiKey, const std::string& key,
                     std::size_t count, std::function<void(std::vector<MemoryArchive::Match>)> completion);
  // Runs `task` on the main queue unless the stream is gone by then.
  void postToMain(std::function<void()> task);
  // Runs `task` on the store queue unless the stream is gone by then.
  void postToStore(std::function<void()> task);
  // The query of a search: the last `count` stored messages as chat lines,
  // or `userInput` when there are none.
  std::string searchQuery(const std::string& userInput, std::size_t count);

  MemoryOwner& owner_;
  platform::Platform platform_;
  services::OpenAIEmbeddingAPI& embeddingAPI_;
  store::MessageStore& messageStore_;
  MemoryArchive archive_;
  settings::PreferenceField<double> currentImportanceSum_;
  // Declared last: ended first, before anything a callback uses goes away.
  Lifetime life_;
};

}  // namespace velmora::engine
