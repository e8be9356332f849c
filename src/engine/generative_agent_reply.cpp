// The reply turn: respond, the reply prompt, the reply's post-processing.
#include <algorithm>

#include "engine/generative_agent.h"
#include "engine/reply_prompts.h"
#include "engine/response_text.h"
#include "engine/text_lines.h"
#include "platform/text.h"

namespace velmora::engine {

void GenerativeAgent::respond(std::string userInput, TurnCompletion completion) {
  // Whatever the entry (terminal, arguments, transcripts, web intents), the
  // prompt and everything stored from it is valid UTF-8.
  platform::text::repairUtf8InPlace(userInput);
  totalChatCount.update([](std::int64_t count) { return count + 1; });
  currentMood.set("");
  const int limit = wordLimit();
  // Every path of the turn ends here, with a reply or with empty text.
  ReplyCompletion ended = [this, completion = std::move(completion)](std::string reply) {
    if (!reply.empty()) return completion(TurnOutcome::replied(std::move(reply)));
    statusText.set(std::string(kRestingStatus));
    // A key that became unusable while the turn ran explains the missing
    // reply better than the model does.
    completion(TurnOutcome::failed(ownKeyFailure(useMyKey.get(), myAPIKey.get()).value_or(TurnFailure::noAnswer)));
  };
  // The own-key rule would stop the turn's first request silently: the turn
  // ends at once instead, and says why.
  if (!isOwnKeyUsable()) return ended({});
  if (userInput.empty()) {
    speakFirst(limit, std::move(ended));
    return;
  }
  // The memory search answers on another thread, possibly after the agent
  // is gone: the rest of the turn runs inside the agent's lifetime or not.
  memoryStream.retrieveMemories(
      userInput, life_.guard([this, userInput, limit, ended = std::move(ended)](MemoryParts parts) {
        composeReply(std::move(parts), userInput, limit, ended);
      }));
}

std::string GenerativeAgent::systemPrompt() const { return engine::systemPrompt(persona()); }

void GenerativeAgent::composeReply(MemoryParts memoryParts, std::string userInput, int limit,
                                   ReplyCompletion completion) {
  postToMain([this] { statusText.set(weightedStatusText(Status::recall)); });

  ReplyPromptInput input;
  input.topMatchMemories = trimWhitespace(memoryParts.topMatches);
  input.recentMemories = trimWhitespace(memoryParts.recent);
  input.storyMilestone = storyMilestone.get();
  // The newest stored message is the user's current one; the prompt quotes
  // it separately.
  const std::int64_t chatCount = std::clamp<std::int64_t>(currentConverstaionCount.get(), 0, 8);
  input.chatLog = messageStore.recentChatText(static_cast<std::size_t>(chatCount), true);
  input.userInput = std::move(userInput);
  input.wordLimit = limit;
  input.longReplies = mode.get() == Mode::chathistory && longResponseMode.get();

  std::string prompt = replyPrompt(persona(), input);
  logPrompt(prompt);
  const bool sent = requestChat(std::move(prompt), model.get(), modelTemperature.get(),
                                [this, completion](std::string reply) { handleReply(std::move(reply), completion); });
  if (!sent) postToMain([completion] { completion({}); });
}

void GenerativeAgent::handleReply(std::string reply, ReplyCompletion completion) {
  std::string statement = removeAll(reply, agentName.get() + ": ");
  std::string cleaned = cleanResponse(statement);
  // Nothing to show: no reply is counted, summarised or given a mood.
  if (cleaned.empty()) return completion({});
  if (mode.get() == Mode::chat) {
    postToMain([this, statement] { detectMood(statement); });
  } else {
    currentMood.set("");
  }

  // Counted in one store transaction: another process's turn may count too.
  // When the count cannot be stored the summary waits for a later reply.
  const std::optional<std::int64_t> count =
      currentConverstaionCount.update([](std::int64_t replies) { return replies + 1; });
  if (count) platform_.log.line("currentConverstaionCount: " + std::to_string(*count));
  // The summary runs alongside; when the own key has become unusable it is
  // skipped and the reply is still delivered.
  if (count && *count > MAX_CONVERSATION_CACHE) summarizeConversation();

  statusText.set(weightedStatusText(Status::speak));
  completion(std::move(cleaned));
}

std::string GenerativeAgent::cleanResponse(std::string_view text) const {
  return engine::cleanResponse(text, agentName.get(), platform_.log);
}

Persona GenerativeAgent::persona() const {
  return Persona{agentName.get(),   agentTraits.get(), agentSetting.get(),
                 agentSummary.get(), userName.get(),    userSetting.get(),
                 userSummary.get(),  languageName(language.get()), allowNSFW.get()};
}

int GenerativeAgent::wordLimit() const { return mode.get() == Mode::chat ? 30 : 50; }

bool GenerativeAgent::requestChat(std::string prompt, std::string modelName, double temperature,
                                  ChatCompletion completion) {
  const services::OwnKeyDecision key = ownKeyForRequest();
  if (key.kind == services::OwnKeyDecision::Kind::Stop) return false;
  openAIGPTAPI.requestChatCompletion(std::move(prompt), std::move(modelName), key.apiKey(), temperature,
                                     allowNSFW.get(), selectedNSFWMode.get(), life_.guard(std::move(completion)));
  return true;
}

void GenerativeAgent::postToMain(std::function<void()> task) { platform_.mainQueue.post(life_.guard(std::move(task))); }

void GenerativeAgent::logPrompt(const std::string& prompt) const {
  constexpr std::string_view kRule = "-------------------------------";
  platform_.log.line(kRule);
  platform_.log.line(prompt);
  platform_.log.line(kRule);
}

std::string GenerativeAgent::dateText() const { return platform::text::mediumDateTime(platform_.clock.now()); }

}  // namespace velmora::engine
