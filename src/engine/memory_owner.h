// MemoryOwner: what the memory stream needs from the engine that owns it —
// the character's memory key and window, the own-key rule, chat requests,
// the status line and reflection — and nothing more, so the stream neither
// reaches into the engine's fields nor depends on its type.
//
// Threads: as each member says. The owner outlives the stream.
#pragma once

#include <functional>
#include <string>

#include "services/validation_utils.h"

namespace velmora::engine {

// The three counts reply generation uses to pick memories.
struct MemoryWindow {
  int recentMemory = 0;    // newest memory records always included
  int lastConversion = 0;  // last stored messages that form the search query
  int topMatchMemory = 0;  // records the similarity search returns
  bool operator==(const MemoryWindow&) const = default;
};

// The importance sum above which the character reflects.
inline constexpr double kImportantSumThreshold = 0.5;

class MemoryOwner {
 public:
  using ChatCompletion = std::function<void(std::string answer)>;

  virtual ~MemoryOwner() = default;

  // "memoriesWith" + the character's name, now. Any thread.
  virtual std::string memoriesKey() const = 0;
  // The counts for the current settings. Any thread.
  virtual MemoryWindow memoryWindow() const = 0;
  // The own-key rule for a request about to be made. Any thread.
  virtual services::OwnKeyDecision ownKeyForRequest() const = 0;
  // Sends a chat request under the own-key rule with the adult-content
  // settings; false when the rule stopped it. The completion runs on the main
  // queue, and not at all once the owner is gone.
  virtual bool requestChat(std::string prompt, std::string modelName, double temperature,
                           ChatCompletion completion) = 0;
  // Main queue. Shows `status` in the status line.
  virtual void showStatus(std::string status) = 0;
  // Main queue. Starts a reflection; `done` runs on the main queue when it
  // has finished (never when the own-key rule stopped it).
  virtual void reflect(std::function<void()> done) = 0;
};

}  // namespace velmora::engine
