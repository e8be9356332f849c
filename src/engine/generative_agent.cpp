#include "engine/generative_agent.h"

#include "platform/text.h"

namespace velmora::engine {

GenerativeAgent::StatusPool GenerativeAgent::makeStatusPool() {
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

GenerativeAgent::GenerativeAgent(const platform::Platform& platform, std::string modelGatewayURL)
    : platform_(platform),
      openAIGPTAPI_(modelGatewayURL, platform.http, platform.mainQueue, platform.log),
      openAIEmbeddingAPI_(platform.http, platform.log, platform.clock, modelGatewayURL),
      messageStore_(platform.prefs, platform.log, platform.clock),
      settings_(platform.prefs, platform.log),
      memoryStream_(*this, platform, openAIEmbeddingAPI_, messageStore_),
      summary_(*this, platform, messageStore_, memoryStream_),
      reply_(*this, platform, messageStore_, summary_),
      story_(*this, platform, messageStore_, memoryStream_.archive()),
      reflection_(*this, platform, memoryStream_.archive()),
      weightedStatusTextPool_(makeStatusPool()) {}

// Ending the lifetime in the body, before any member is destroyed, matters because continuations
// reach the fields and clients through `this`.
GenerativeAgent::~GenerativeAgent() { life_.end(); }

void GenerativeAgent::respond(std::string userInput, TurnCompletion completion, ReplyPieces pieces) {
  // Whatever the entry (terminal, arguments, transcripts, web intents), the
  // prompt and everything stored from it is valid UTF-8.
  platform::text::repairUtf8InPlace(userInput);
  settings_.totalChatCount.update([](std::int64_t count) { return count + 1; });
  currentMood.set("");
  const int limit = settings_.wordLimit();
  // Every path of the turn ends here, with a reply or with empty text.
  ReplyCompletion ended = [this, completion = std::move(completion)](std::string reply) {
    if (!reply.empty()) return completion(TurnOutcome::replied(std::move(reply)));
    statusText.set(std::string(kRestingStatus));
    // A key that became unusable while the turn ran explains the missing
    // reply better than the model does.
    completion(TurnOutcome::failed(
        ownKeyFailure(settings_.useMyKey.get(), settings_.myAPIKey.get()).value_or(TurnFailure::noAnswer)));
  };
  // The own-key rule would stop the turn's first request silently: the turn
  // ends at once instead, and says why.
  if (!settings_.isOwnKeyUsable()) return ended({});
  if (userInput.empty()) {
    story_.speakFirst(limit, std::move(ended));
    return;
  }
  // The memory search answers on another thread, possibly after the agent
  // is gone: the rest of the turn runs inside the agent's lifetime or not.
  memoryStream_.retrieveMemories(
      userInput, life_.guard([this, userInput, limit, ended = std::move(ended), pieces](MemoryParts parts) {
        reply_.composeReply(std::move(parts), userInput, limit, ended, pieces);
      }));
}

void GenerativeAgent::handleReply(std::string reply, ReplyCompletion completion) {
  reply_.handleReply(std::move(reply), std::move(completion));
}

void GenerativeAgent::reflect(std::function<void()> completion) { reflection_.reflect(std::move(completion)); }

bool GenerativeAgent::requestChat(std::string prompt, std::string modelName, double temperature,
                                  ChatCompletion completion) {
  return requestStreamedChat(std::move(prompt), std::move(modelName), temperature, nullptr, std::move(completion));
}

bool GenerativeAgent::requestStreamedChat(std::string prompt, std::string modelName, double temperature,
                                          ReplyPieces pieces, ChatCompletion completion) {
  const services::OwnKeyDecision key = settings_.ownKeyForRequest();
  if (key.kind == services::OwnKeyDecision::Kind::Stop) return false;
  if (pieces) {
    openAIGPTAPI_.requestStreamedChatCompletion(std::move(prompt), std::move(modelName), key.apiKey(), temperature,
                                                settings_.allowNSFW.get(), settings_.selectedNSFWMode.get(),
                                                life_.guard(std::move(pieces)), life_.guard(std::move(completion)));
    return true;
  }
  openAIGPTAPI_.requestChatCompletion(std::move(prompt), std::move(modelName), key.apiKey(), temperature,
                                      settings_.allowNSFW.get(), settings_.selectedNSFWMode.get(),
                                      life_.guard(std::move(completion)));
  return true;
}

std::string GenerativeAgent::weightedStatusText(Status status) const {
  const std::vector<WeightedText>& entries = weightedStatusTextPool_.at(status);
  double draw = platform_.random.uniform01();
  double runningSum = 0.0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    runningSum += entries[i].weight;
    if (draw <= runningSum || i + 1 == entries.size()) return std::string(entries[i].text);
  }
  return {};
}

MemoryWindow GenerativeAgent::memoryWindow() const { return settings_.memoryWindow(); }

std::string GenerativeAgent::memoriesKey() const { return settings_.memoriesKey(); }

services::OwnKeyDecision GenerativeAgent::ownKeyForRequest() const { return settings_.ownKeyForRequest(); }

void GenerativeAgent::showStatus(std::string status) { statusText.set(std::move(status)); }

void GenerativeAgent::showMood(std::string mood) { currentMood.set(std::move(mood)); }

void GenerativeAgent::postToMain(std::function<void()> task) { platform_.mainQueue.post(life_.guard(std::move(task))); }

}  // namespace velmora::engine
