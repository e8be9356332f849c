// GenerativeAgent: the companion engine. It holds the character's and the
// user's profile and every conversation setting as preference-backed fields
// (read from the store at each use, never cached), the live state views show
// (`statusText`, `currentMood`), and the clients it reaches the model
// services through.
//
// Behaviour lives in concern files of their own (generative_agent_*.cpp),
// each adding its members here; this file pair holds the profile and
// settings.
//
// Threads: used from the main queue and from service-client completions.
// Preference fields may be read and written from any thread. `statusText`
// and `currentMood` are set on the main queue only. The Platform objects and
// the gateway must outlive the agent.
//
// Lifetime: destroy the agent on the main queue (or once it has stopped),
// at any moment of a turn. Every continuation that may run later — a chat
// answer, the memory search's result, a task posted to a queue — runs inside
// the agent's Lifetime: entirely while the agent lives, or not at all; the
// destructor waits for one in progress on another thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/agent_types.h"
#include "engine/lifetime.h"
#include "engine/memory_owner.h"
#include "engine/memory_stream.h"
#include "engine/persona.h"
#include "engine/response_text.h"
#include "engine/story_milestone.h"
#include "engine/turn_outcome.h"
#include "platform/observable.h"
#include "settings/preference_field.h"
#include "settings/preference_keys.h"
#include "platform/platform.h"
#include "services/openai_embedding_api.h"
#include "services/openai_gpt_api.h"
#include "services/validation_utils.h"
#include "store/message_store.h"

namespace velmora::engine {

class GenerativeAgent final : public MemoryOwner {
 public:
  using Status = AgentStatus;
  struct WeightedText {
    std::string_view text;
    double weight;
  };
  using StatusPool = std::map<Status, std::vector<WeightedText>>;

  // Reads nothing from the network. `modelGatewayURL` is the model gateway's
  // root, used by every model client of the engine.
  GenerativeAgent(const platform::Platform& platform, std::string modelGatewayURL);
  ~GenerativeAgent() override;
  GenerativeAgent(const GenerativeAgent&) = delete;
  GenerativeAgent& operator=(const GenerativeAgent&) = delete;

  // --- live state, observed by views
  Observable<std::string> statusText{std::string(kRestingStatus)};
  Observable<std::string> currentMood{""};

  // --- clients
  services::OpenAIGPTAPI openAIGPTAPI;
  services::OpenAIEmbeddingAPI openAIEmbeddingAPI;
  // The engine's own view of the stored conversation, reloaded before reads.
  store::MessageStore messageStore;
  // Long-term memory: recording, storing and retrieving memories.
  MemoryStream memoryStream;

  // --- preference-backed fields
  PreferenceField<Mode> mode;
  PreferenceField<std::string_view> model;
  PreferenceField<Language> language;
  PreferenceField<std::string_view> agentName;
  PreferenceField<std::string_view> agentGender;
  PreferenceField<std::string_view> agentTraits;
  PreferenceField<std::string_view> agentSetting;
  PreferenceField<std::string_view> agentSummary;
  PreferenceField<std::string_view> userName;
  PreferenceField<std::string_view> userSetting;
  PreferenceField<std::string_view> userSummary;
  PreferenceField<double> currentImportanceSum;
  PreferenceField<std::int64_t> currentConverstaionCount;
  PreferenceField<std::int64_t> totalChatCount;
  PreferenceField<std::string_view> fullStory;
  PreferenceField<std::string_view> storyMilestone;
  PreferenceField<bool> longResponseMode;
  PreferenceField<bool> allowNSFW;
  PreferenceField<bool> useMyKey;
  PreferenceField<std::string_view> myAPIKey;
  PreferenceField<double> modelTemperature;
  PreferenceField<bool> allowStory;
  PreferenceField<double> VelmoraStoryProb;
  PreferenceField<std::string_view> VelmoraStoryTheme;
  PreferenceField<LLMModel> selectedNSFWMode;
  PreferenceField<MemoryLength> selectedMemoryLength;

  // --- constants
  static constexpr int USE_LAST_STORYLINES_FOR_IMPRESSION = 1;
  static constexpr int USE_LAST_STORYLINES_FOR_DRAMA = 6;
  static constexpr double IMPORTANT_SUM_THRESHOLD = kImportantSumThreshold;
  static constexpr int MAX_CONVERSATION_CACHE = 10;

  const StatusPool weightedStatusTextPool;

  // --- profile and settings operations
  // A weighted pick from the status pool with one draw r from [0, 1): the
  // first entry whose running weight sum reaches r, else the last entry.
  std::string weightedStatusText(Status status) const;
  // The language as prompts name it: the raw value, verbatim.
  static std::string languageName(Language language);
  // The counts for the current memory length, mode and adult-content flag.
  MemoryWindow memoryWindow() const override;
  // "messagesWith" / "memoriesWith" followed by the current `agentName`.
  std::string messagesKey() const;
  std::string memoriesKey() const override;
  // False only when the user wants their own key and it is not usable.
  bool isOwnKeyUsable() const;
  // The own-key rule for the request about to be made: send without a key,
  // send with this key, or stop silently (no request, no completion).
  services::OwnKeyDecision ownKeyForRequest() const override;
  // Sends a chat request under the own-key rule with the adult-content
  // settings; false when the rule stopped it (no request, no completion). The
  // completion runs on the main queue, and not at all once this agent is gone.
  bool requestChat(std::string prompt, std::string modelName, double temperature,
                   ChatCompletion completion) override;
  // Main queue. Sets `statusText`.
  void showStatus(std::string status) override;

  // --- the reply turn (generative_agent_reply.cpp)
  // The steps of a turn hand on the cleaned reply on the main queue
  // ("SYSTEM:" + text for a drama narration), or empty text when none came.
  using ReplyCompletion = std::function<void(std::string reply)>;
  // Receives how the turn ended, on the main queue (synchronously inside
  // respond when the own-key rule stops the turn before it starts).
  using TurnCompletion = std::function<void(TurnOutcome outcome)>;
  // Entry of a turn, on the main queue. Empty input: the character speaks
  // first. The completion runs exactly once per turn that ends while this
  // agent lives. A turn without a reply sets `statusText` back to its
  // resting text and counts no reply.
  void respond(std::string userInput, TurnCompletion completion);
  // The role-play preamble, rebuilt from the profile on every use.
  std::string systemPrompt() const;
  // Builds the reply prompt and sends it; any thread (the memory search
  // calls it from the HTTP thread).
  void composeReply(MemoryParts memoryParts, std::string userInput, int wordLimit, ReplyCompletion completion);
  // The reply's post-processing, counting, summary trigger and delivery, on
  // the main queue. An answer that cleans to nothing is handed on as empty
  // text, uncounted.
  void handleReply(std::string reply, ReplyCompletion completion);
  std::string cleanResponse(std::string_view text) const;
  // The profile values prompts carry, read now.
  Persona persona() const;
  // 30 words in `chat` mode, 50 otherwise.
  int wordLimit() const;

  // --- openings and story (generative_agent_story.cpp)
  void speakFirst(int wordLimit, ReplyCompletion completion);
  void greetFirstTime(int wordLimit, ReplyCompletion completion);
  void greetAgain(int wordLimit, ReplyCompletion completion);
  void playDrama(int wordLimit, ReplyCompletion completion);
  std::vector<StoryMilestone> parseMilestones(std::string_view text) const;

  // --- reflection (generative_agent_reflection.cpp)
  // Rewrites both summaries and appends a dated milestone; `completion` runs
  // on the main queue when done (never when the own-key rule stops it).
  void reflect(std::function<void()> completion) override;

  // --- conversation summary and mood (generative_agent_summary.cpp)
  void summarizeConversation();
  void detectMood(std::string statement);

 private:
  // --- steps of the turn's concerns
  // Runs `task` on the main queue unless the agent is gone by then.
  void postToMain(std::function<void()> task);
  // The prompt between two rule lines on the console.
  void logPrompt(const std::string& prompt) const;
  // Now, as memory and story lines date themselves.
  std::string dateText() const;
  void deliverGreeting(std::string answer, const ReplyCompletion& completion);
  void handleDrama(std::string answer, const std::string& prompt, int wordLimit, const ReplyCompletion& completion);
  void composeReflection(std::function<void()> done);
  void applyReflection(const Answers& values);
  void handleSummary(std::string answer, const std::string& prompt);
  void handleMood(std::string answer);

  // Fixed after construction.
  platform::Platform platform_;
  // Ended first thing in the destructor: continuations that come later do
  // nothing.
  Lifetime life_;
};

}  // namespace velmora::engine
