/*
 * Binds each setting to its preference key and derives from the settings what the engine needs for
 * a request. The derived values are computed from the store on each call, so a changed setting
 * shows in the next call without any refresh.
 */
#include "engine/agent_settings.h"

namespace velmora::engine {

std::string languageName(Language value) { return std::string(rawValue(value)); }

// Listed in the order the header declares the fields, which is the order they are built in
// whatever is written here. A new setting needs its field, its key and a line in this list.
AgentSettings::AgentSettings(platform::PreferenceStore& prefs, platform::Log& log)
    : mode(prefs, log, keys::mode),
      model(prefs, log, keys::model),
      language(prefs, log, keys::language),
      agentName(prefs, log, keys::agentName),
      agentGender(prefs, log, keys::agentGender),
      agentTraits(prefs, log, keys::agentTraits),
      agentSetting(prefs, log, keys::agentSetting),
      agentSummary(prefs, log, keys::agentSummary),
      userName(prefs, log, keys::userName),
      userSetting(prefs, log, keys::userSetting),
      userSummary(prefs, log, keys::userSummary),
      currentImportanceSum(prefs, log, keys::currentImportanceSum),
      currentConverstaionCount(prefs, log, keys::currentConverstaionCount),
      totalChatCount(prefs, log, keys::totalChatCount),
      fullStory(prefs, log, keys::fullStory),
      storyMilestone(prefs, log, keys::storyMilestone),
      longResponseMode(prefs, log, keys::longResponseMode),
      allowNSFW(prefs, log, keys::allowNSFW),
      useMyKey(prefs, log, keys::useMyKey),
      myAPIKey(prefs, log, keys::myAPIKey),
      modelTemperature(prefs, log, keys::modelTemperature),
      allowStory(prefs, log, keys::allowStory),
      VelmoraStoryProb(prefs, log, keys::VelmoraStoryProb),
      VelmoraStoryTheme(prefs, log, keys::VelmoraStoryTheme),
      selectedNSFWMode(prefs, log, keys::selectedNSFWMode),
      selectedMemoryLength(prefs, log, keys::selectedMemoryLength),
      streamReplies(prefs, log, keys::streamReplies) {}

// Filled by position, and most values are text, so two swapped entries would still compile; keep
// the order of Persona's fields.
Persona AgentSettings::persona() const {
  return Persona{agentName.get(),   agentTraits.get(), agentSetting.get(),
                 agentSummary.get(), userName.get(),    userSetting.get(),
                 userSummary.get(),  languageName(language.get()), allowNSFW.get()};
}

MemoryWindow AgentSettings::memoryWindow() const {
  // Chat mode gets counts no larger than the other modes at the same length: Medium gives {2, 5,
  // 1} instead of {3, 6, 2}.
  bool voice = mode.get() == Mode::chat;
  switch (selectedMemoryLength.get()) {
    case MemoryLength::Short:
      return voice ? MemoryWindow{1, 4, 1} : MemoryWindow{3, 4, 1};
    case MemoryLength::Medium:
      return voice ? MemoryWindow{2, 5, 1} : MemoryWindow{3, 6, 2};
    case MemoryLength::Long:
      if (voice) return {3, 5, 1};
      // The only place where the adult-content flag matters: it lowers the first count from 5 to
      // 4.
      return allowNSFW.get() ? MemoryWindow{4, 6, 2} : MemoryWindow{5, 6, 2};
  }
  return {};
}

// The name is read at each call, so renaming the character points to a different stored list.
std::string AgentSettings::messagesKey() const { return std::string(keys::messagesPrefix) + agentName.get(); }

std::string AgentSettings::memoriesKey() const { return std::string(keys::memoriesPrefix) + agentName.get(); }

services::OwnKeyDecision AgentSettings::ownKeyForRequest() const {
  return services::ValidationUtils::ownKeyDecision(useMyKey.get(), myAPIKey.get());
}

// Sending without a key counts as usable; only Stop does not.
bool AgentSettings::isOwnKeyUsable() const { return ownKeyForRequest().kind != services::OwnKeyDecision::Kind::Stop; }

int AgentSettings::wordLimit() const { return mode.get() == Mode::chat ? 30 : 50; }

}  // namespace velmora::engine
