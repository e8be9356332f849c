/*
 * Builds the agent from the platform services and the gateway address, and answers the small
 * questions a turn asks along the way: which status text to show, how large the memory window is,
 * which keys the conversation and memories are stored under, and whether a request may go out with
 * the user's own key. Settings are read at the call, so a change counts from the next call without
 * any notification. The destructor closes the lifetime that guards the turn's continuations.
 */
#include "engine/generative_agent.h"

namespace velmora::engine {
namespace {

// Every status needs an entry here, because weightedStatusText looks it up with at(), which throws
// for a missing key.
GenerativeAgent::StatusPool makeStatusPool() {
  using Status = GenerativeAgent::Status;
  // The order counts as well as the weights, since the pick walks each list from the front: for
  // `think`, a draw of 0.75 passes 0.7 and stops at the second text.
  return {
      {Status::think,
       {{"Thinking...may take some time", 0.7},
        {"Crunching data in the think tank...", 0.1},
        {"Summoning brain power...", 0.1},
        {"Deep in thought...bear with me.", 0.1}}},
      // These weights add up to 0.9; draws above that fall to the last entry.
      {Status::recall,
       {{"Searching for memories...", 0.7},
        {"Rummaging through the memory vault...", 0.05},
        {"Dusting off the mental archives...", 0.05},
        {"Sifting through cerebral storage...", 0.05},
        {"Scouring the gray matter files...", 0.05}}},
      {Status::speak, {{"Preparing for utterance...", 0.7}, {"Warming up the speech engine...", 0.3}}},
  };
}

}  // namespace

// Members are built in the order the class declares them. The memory stream therefore comes after
// the embedding client and message store it is given, but receives `*this` before the preference
// fields exist, so its constructor must not call back into the agent. The initialisers use the
// `platform` parameter because `platform_` is built near the end.
GenerativeAgent::GenerativeAgent(const platform::Platform& platform, std::string modelGatewayURL)
    : openAIGPTAPI(modelGatewayURL, platform.http, platform.mainQueue, platform.log),
      openAIEmbeddingAPI(platform.http, platform.log, platform.clock, modelGatewayURL),
      messageStore(platform.prefs, platform.log, platform.clock),
      memoryStream(*this, platform, openAIEmbeddingAPI, messageStore),
      mode(platform.prefs, platform.log, keys::mode),
      model(platform.prefs, platform.log, keys::model),
      language(platform.prefs, platform.log, keys::language),
      agentName(platform.prefs, platform.log, keys::agentName),
      agentGender(platform.prefs, platform.log, keys::agentGender),
      agentTraits(platform.prefs, platform.log, keys::agentTraits),
      agentSetting(platform.prefs, platform.log, keys::agentSetting),
      agentSummary(platform.prefs, platform.log, keys::agentSummary),
      userName(platform.prefs, platform.log, keys::userName),
      userSetting(platform.prefs, platform.log, keys::userSetting),
      userSummary(platform.prefs, platform.log, keys::userSummary),
      currentImportanceSum(platform.prefs, platform.log, keys::currentImportanceSum),
      currentConverstaionCount(platform.prefs, platform.log, keys::currentConverstaionCount),
      totalChatCount(platform.prefs, platform.log, keys::totalChatCount),
      fullStory(platform.prefs, platform.log, keys::fullStory),
      storyMilestone(platform.prefs, platform.log, keys::storyMilestone),
      longResponseMode(platform.prefs, platform.log, keys::longResponseMode),
      allowNSFW(platform.prefs, platform.log, keys::allowNSFW),
      useMyKey(platform.prefs, platform.log, keys::useMyKey),
      myAPIKey(platform.prefs, platform.log, keys::myAPIKey),
      modelTemperature(platform.prefs, platform.log, keys::modelTemperature),
      allowStory(platform.prefs, platform.log, keys::allowStory),
      VelmoraStoryProb(platform.prefs, platform.log, keys::VelmoraStoryProb),
      VelmoraStoryTheme(platform.prefs, platform.log, keys::VelmoraStoryTheme),
      selectedNSFWMode(platform.prefs, platform.log, keys::selectedNSFWMode),
      selectedMemoryLength(platform.prefs, platform.log, keys::selectedMemoryLength),
      weightedStatusTextPool(makeStatusPool()),
      platform_(platform) {}

// Ending the lifetime in the body, before any member is destroyed, matters because continuations
// reach the fields and clients through `this`.
GenerativeAgent::~GenerativeAgent() { life_.end(); }

void GenerativeAgent::showStatus(std::string status) { statusText.set(std::move(status)); }

std::string GenerativeAgent::weightedStatusText(Status status) const {
  const std::vector<WeightedText>& entries = weightedStatusTextPool.at(status);
  double draw = platform_.random.uniform01();
  double runningSum = 0.0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    runningSum += entries[i].weight;
    // For `recall` the sums run 0.7, 0.75, 0.8, 0.85, 0.9: a draw of 0.82 gives the fourth text,
    // and 0.95 gives the fifth through the index test, whose real share is thus 0.15. The same
    // test covers sums that rounding leaves just short of 1.
    if (draw <= runningSum || i + 1 == entries.size()) return std::string(entries[i].text);
  }
  return {};
}

std::string GenerativeAgent::languageName(Language value) { return std::string(rawValue(value)); }

MemoryWindow GenerativeAgent::memoryWindow() const {
  bool voice = mode.get() == Mode::chat;
  switch (selectedMemoryLength.get()) {
    case MemoryLength::Short:
      return voice ? MemoryWindow{1, 4, 1} : MemoryWindow{3, 4, 1};
    case MemoryLength::Medium:
      return voice ? MemoryWindow{2, 5, 1} : MemoryWindow{3, 6, 2};
    case MemoryLength::Long:
      if (voice) return {3, 5, 1};
      // The adult-content flag matters only here: it lowers the first count from 5 to 4.
      return allowNSFW.get() ? MemoryWindow{4, 6, 2} : MemoryWindow{5, 6, 2};
  }
  return {};
}

// The key follows the name, so renaming the character switches to another stored conversation, and
// two characters of one name share theirs.
std::string GenerativeAgent::messagesKey() const { return std::string(keys::messagesPrefix) + agentName.get(); }

std::string GenerativeAgent::memoriesKey() const { return std::string(keys::memoriesPrefix) + agentName.get(); }

// Asks the same rule requestChat applies, so the two cannot disagree for the same settings.
bool GenerativeAgent::isOwnKeyUsable() const { return ownKeyForRequest().kind != services::OwnKeyDecision::Kind::Stop; }

services::OwnKeyDecision GenerativeAgent::ownKeyForRequest() const {
  return services::ValidationUtils::ownKeyDecision(useMyKey.get(), myAPIKey.get());
}

}  // namespace velmora::engine
