// StepHost: what the reply, story, reflection and summary steps need from
// the engine that owns them — its settings, chat requests under the own-key
// rule, the main queue inside the engine's lifetime, and the status and mood
// views show — and nothing more, so a step neither reaches into the engine's
// other parts nor depends on its type. Also the two small console and date
// helpers the steps share.
//
// Threads: as each member says. The host outlives its steps.
#pragma once

#include <functional>
#include <string>

#include "engine/agent_settings.h"
#include "engine/agent_types.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace velmora::engine {

// Receives a step's cleaned reply on the main queue ("SYSTEM:" + text for a
// drama narration), or empty text when none came.
using ReplyCompletion = std::function<void(std::string reply)>;
// Receives a streamed reply's text on the main queue as the model writes it,
// uncleaned (a name prefix, quotes and actions still in it), each piece
// before the ReplyCompletion, which gets the cleaned whole as ever.
using ReplyPieces = std::function<void(std::string piece)>;

class StepHost {
 public:
  using ChatCompletion = std::function<void(std::string answer)>;

  virtual ~StepHost() = default;

  // The profile and settings. Any thread.
  virtual const AgentSettings& settings() const = 0;
  // Sends a chat request under the own-key rule with the adult-content
  // settings; false when the rule stopped it (no request, no completion). The
  // completion runs on the main queue, and not at all once the host is gone.
  virtual bool requestChat(std::string prompt, std::string modelName, double temperature,
                           ChatCompletion completion) = 0;
  // requestChat, streamed: `pieces` gets the answer's text as it arrives,
  // `completion` the whole answer, both on the main queue while the host
  // lives. Without `pieces` it is requestChat.
  virtual bool requestStreamedChat(std::string prompt, std::string modelName, double temperature,
                                   ReplyPieces pieces, ChatCompletion completion) = 0;
  // Any thread. Runs `task` on the main queue unless the host is gone by then.
  virtual void postToMain(std::function<void()> task) = 0;
  // A weighted pick from the status pool for `status`. Any thread.
  virtual std::string weightedStatusText(AgentStatus status) const = 0;
  // Main queue. Shows `status` in the status line.
  virtual void showStatus(std::string status) = 0;
  // Main queue. Shows `mood` (an emoji, or empty for none).
  virtual void showMood(std::string mood) = 0;
};

// The prompt between two rule lines on the console.
void logPrompt(platform::Log& log, const std::string& prompt);
// Now, as memory and story lines date themselves.
std::string dateText(const platform::Clock& clock);

}  // namespace velmora::engine
