// GenerativeAgent: the companion engine. It holds the character's and the
// user's profile and every conversation setting (`settings()`, read from the
// store at each use, never cached), the live state views show (`statusText`,
// `currentMood`), and the clients it reaches the model services through.
//
// A turn's work lives in steps the agent owns, each in files of its own and
// reaching the agent only through StepHost: the reply (ReplyStep), the
// openings and story (StoryStep), reflection (ReflectionStep) and the
// conversation summary and mood (SummaryStep). The memory stream reaches it
// through MemoryOwner.
//
// Threads: used from the main queue and from service-client completions.
// Settings may be read and written from any thread. `statusText` and
// `currentMood` are set on the main queue only. The Platform objects and the
// gateway must outlive the agent.
//
// Lifetime: destroy the agent on the main queue (or once it has stopped),
// at any moment of a turn. Every continuation that may run later — a chat
// answer, the memory search's result, a task posted to a queue — runs inside
// the agent's Lifetime: entirely while the agent lives, or not at all; the
// destructor waits for one in progress on another thread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/agent_settings.h"
#include "engine/agent_types.h"
#include "engine/lifetime.h"
#include "engine/memory_owner.h"
#include "engine/memory_stream.h"
#include "engine/reflection_step.h"
#include "engine/reply_step.h"
#include "engine/step_host.h"
#include "engine/story_step.h"
#include "engine/summary_step.h"
#include "engine/turn_outcome.h"
#include "platform/observable.h"
#include "platform/platform.h"
#include "services/openai_embedding_api.h"
#include "services/openai_gpt_api.h"
#include "services/validation_utils.h"
#include "store/message_store.h"

namespace velmora::engine {

class GenerativeAgent final : public MemoryOwner, public StepHost {
 public:
  using Status = AgentStatus;
  using ChatCompletion = MemoryOwner::ChatCompletion;
  // Receives how the turn ended, on the main queue (synchronously inside
  // respond when the own-key rule stops the turn before it starts).
  using TurnCompletion = std::function<void(TurnOutcome outcome)>;

  // Reads nothing from the network. `modelGatewayURL` is the model gateway's
  // root, used by every model client of the engine.
  GenerativeAgent(const platform::Platform& platform, std::string modelGatewayURL);
  ~GenerativeAgent() override;
  GenerativeAgent(const GenerativeAgent&) = delete;
  GenerativeAgent& operator=(const GenerativeAgent&) = delete;

  // --- live state, observed by views
  Observable<std::string> statusText{std::string(kRestingStatus)};
  Observable<std::string> currentMood{""};

  // --- profile, settings and the parts callers reach
  const AgentSettings& settings() const override { return settings_; }
  services::OpenAIEmbeddingAPI& openAIEmbeddingAPI() { return openAIEmbeddingAPI_; }
  // The engine's own view of the stored conversation, reloaded before reads.
  store::MessageStore& messageStore() { return messageStore_; }
  // Long-term memory: recording, storing and retrieving memories.
  MemoryStream& memoryStream() { return memoryStream_; }

  // --- the turn
  // Entry of a turn, on the main queue. Empty input: the character speaks
  // first. The completion runs exactly once per turn that ends while this
  // agent lives. A turn without a reply sets `statusText` back to its
  // resting text and counts no reply. With `pieces` a reply to the user's
  // words is requested streamed and its raw text handed to `pieces` as it
  // arrives; the completion still gets the cleaned whole, and everything
  // after the answer (counting, summary, mood) is as without. Openings and
  // drama (empty input) come whole.
  void respond(std::string userInput, TurnCompletion completion, ReplyPieces pieces = nullptr);
  // The reply's post-processing, counting, summary trigger and delivery, on
  // the main queue. An answer that cleans to nothing is handed on as empty
  // text, uncounted.
  void handleReply(std::string reply, ReplyCompletion completion);
  // Rewrites both summaries and appends a dated milestone; `completion` runs
  // on the main queue when done (never when the own-key rule stops it).
  void reflect(std::function<void()> completion) override;
  // Sends a chat request under the own-key rule with the adult-content
  // settings; false when the rule stopped it (no request, no completion). The
  // completion runs on the main queue, and not at all once this agent is gone.
  bool requestChat(std::string prompt, std::string modelName, double temperature,
                   ChatCompletion completion) override;
  bool requestStreamedChat(std::string prompt, std::string modelName, double temperature, ReplyPieces pieces,
                           ChatCompletion completion) override;
  // A weighted pick from the status pool with one draw r from [0, 1): the
  // first entry whose running weight sum reaches r, else the last entry.
  std::string weightedStatusText(Status status) const override;

 private:
  struct WeightedText {
    std::string_view text;
    double weight;
  };
  using StatusPool = std::map<Status, std::vector<WeightedText>>;
  static StatusPool makeStatusPool();

  // --- what the memory stream and the steps reach through their interfaces
  MemoryWindow memoryWindow() const override;
  std::string memoriesKey() const override;
  services::OwnKeyDecision ownKeyForRequest() const override;
  void showStatus(std::string status) override;
  void showMood(std::string mood) override;
  void postToMain(std::function<void()> task) override;

  // Fixed after construction.
  platform::Platform platform_;
  services::OpenAIGPTAPI openAIGPTAPI_;
  services::OpenAIEmbeddingAPI openAIEmbeddingAPI_;
  store::MessageStore messageStore_;
  AgentSettings settings_;
  MemoryStream memoryStream_;
  SummaryStep summary_;
  ReplyStep reply_;
  StoryStep story_;
  ReflectionStep reflection_;
  const StatusPool weightedStatusTextPool_;
  // Ended first thing in the destructor: continuations that come later do
  // nothing.
  Lifetime life_;
};

}  // namespace velmora::engine
