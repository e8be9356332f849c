// AgentSettings: the character's and the user's profile and every
// conversation setting, one preference-backed field per key under the key's
// own name, and the values the engine derives from them (the persona prompts
// carry, the memory window, the stored lists' keys, the own-key rule, the
// word limit).
//
// Threads: any. Every field reads the store at each use and writes at once
// (see PreferenceField); nothing is cached. The store and the log passed in
// must outlive the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/agent_types.h"
#include "engine/memory_owner.h"
#include "engine/persona.h"
#include "platform/log.h"
#include "platform/preference_store.h"
#include "services/validation_utils.h"

namespace velmora::engine {

// The language as prompts name it: the raw value, verbatim.
std::string languageName(Language language);

class AgentSettings {
 public:
  AgentSettings(platform::PreferenceStore& prefs, platform::Log& log);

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
  // Whether a screen asks for its replies streamed (respond with pieces).
  PreferenceField<bool> streamReplies;

  // The profile values prompts carry, read now.
  Persona persona() const;
  // The counts for the current memory length, mode and adult-content flag.
  MemoryWindow memoryWindow() const;
  // "messagesWith" / "memoriesWith" followed by the current `agentName`.
  std::string messagesKey() const;
  std::string memoriesKey() const;
  // The own-key rule for the request about to be made: send without a key,
  // send with this key, or stop silently (no request, no completion).
  services::OwnKeyDecision ownKeyForRequest() const;
  // False only when the user wants their own key and it is not usable.
  bool isOwnKeyUsable() const;
  // 30 words in `chat` mode, 50 otherwise.
  int wordLimit() const;
};

}  // namespace velmora::engine
