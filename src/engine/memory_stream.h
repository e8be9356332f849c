// MemoryStream: the character's long-term memory. Every conversation summary
// becomes a memory (rated for importance by the chat model, embedded,
// appended to the stored list under the agent's memoriesKey) whose
// importance is added towards reflection; a reply turn retrieves the newest
// memories plus the best matches of a similarity search against the last
// few messages.
//
// Threads: recordMemory, rateImportance's answer and addImportance run on
// the main queue; the embedding completions of storeMemory and
// searchMemories (and so the append, the scoring and retrieveMemories'
// continuation after a search) run on the HTTP client's thread. Every
// request first applies the agent's own-key rule: when the user's key is not
// usable the operation stops silently.
//
// Lifetime: a member of GenerativeAgent, destroyed on the main queue (or
// once it has stopped). Completions of requests still in flight when it goes
// away, and tasks it posted to the main queue, find it gone and do nothing;
// the destructor waits for one that is running on another thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/memory_archive.h"
#include "platform/platform.h"
#include "services/openai_embedding_api.h"
#include "store/message_store.h"

namespace velmora::engine {

class GenerativeAgent;

// What a reply turn learns from memory: the best matches of the search that
// are not among the recent ones, and the newest memories, each joined with
// "\n".
struct MemoryParts {
  std::string topMatches;
  std::string recent;
};

class MemoryStream {
 public:
  // Receives the memory parts of a turn; runs on the main queue when no
  // search was needed, on the HTTP client's thread after a search.
  using Continuation = std::function<void(MemoryParts)>;
  // Starts a reflection and calls `done` on the main queue when it has
  // finished (not at all when it stopped under the own-key rule).
  using Reflection = std::function<void(std::function<void()> done)>;

  // `agent`, `embeddingAPI` and `messageStore` must outlive the stream (they
  // are the agent's own members).
  MemoryStream(GenerativeAgent& agent, const platform::Platform& platform, services::OpenAIEmbeddingAPI& embeddingAPI,
               store::MessageStore& messageStore);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  // The stored records (see MemoryArchive).
  MemoryArchive& archive() { return archive_; }

  // Main queue. What addImportance runs once the importance sum passes its
  // threshold; until one is set, passing the threshold only logs.
  void setReflection(Reflection reflection);

  // Main queue. "Date: " + now as a medium date-time + ", " + summary
  // becomes a memory under the current memoriesKey.
  void recordMemory(const std::string& summary);
  // Main queue. Asks the chat model how important `memoryText` is, then
  // stores it with that importance.
  void rateImportance(const std::string& memoryText, const std::string& key);
  // Embeds and appends the memory (on failure logs "Error1: " + the error
  // and stores nothing); either way adds its importance on the main queue.
  void storeMemory(const std::string& memoryText, const std::string& key, float importance);
  // Main queue. Adds to the agent's currentImportanceSum; above the
  // threshold sets the status line and starts the reflection, whose end sets
  // "Personality evolved." and the sum back to 0.
  void addImportance(float importance);

  // Embeds `query` and completes with the contexts of the `count` best
  // records under `key`; an empty list when the embedding fails (logs
  // "Error: " + the error) or nothing usable is stored. Completes on the HTTP
  // client's thread (synchronously when the request cannot be built).
  void searchMemories(const std::string& query, std::optional<std::string> apiKey, const std::string& key,
                      std::size_t count, std::function<void(std::vector<std::string>)> completion);

  // The memory step of a reply turn for `userInput`; ends by handing the
  // memory parts to `continuation`, or stops silently under the own-key rule.
  void retrieveMemories(const std::string& userInput, Continuation continuation);

 private:
  struct Life;
  // Runs `task` on the main queue unless the stream is gone by then.
  void postToMain(std::function<void()> task);
  // The query of a search: the last `count` stored messages as chat lines,
  // or `userInput` when there are none.
  std::string searchQuery(const std::string& userInput, std::size_t count);

  GenerativeAgent& agent_;
  platform::Platform platform_;
  services::OpenAIEmbeddingAPI& embeddingAPI_;
  store::MessageStore& messageStore_;
  MemoryArchive archive_;
  Reflection reflection_;  // main queue only
  std::shared_ptr<Life> life_;
};

}  // namespace velmora::engine
