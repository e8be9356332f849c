#include "engine/reply_step.h"

#include <algorithm>

#include "engine/reply_prompts.h"
#include "engine/response_text.h"
#include "engine/text_lines.h"

namespace velmora::engine {
namespace {

// Above this many counted replies the conversation is summarised.
constexpr int MAX_CONVERSATION_CACHE = 10;

}  // namespace

ReplyStep::ReplyStep(StepHost& host, const platform::Platform& platform, store::MessageStore& messageStore,
                     SummaryStep& summary)
    : host_(host), platform_(platform), messageStore_(messageStore), summary_(summary) {}

void ReplyStep::composeReply(MemoryParts memoryParts, std::string userInput, int limit, ReplyCompletion completion,
                             ReplyPieces pieces) {
  host_.postToMain([this] { host_.showStatus(host_.weightedStatusText(AgentStatus::recall)); });

  const AgentSettings& settings = host_.settings();
  ReplyPromptInput input;
  input.topMatchMemories = trimWhitespace(memoryParts.topMatches);
  input.recentMemories = trimWhitespace(memoryParts.recent);
  input.storyMilestone = settings.storyMilestone.get();
  // The newest stored message is the user's current one; the prompt quotes
  // it separately.
  const std::int64_t chatCount = std::clamp<std::int64_t>(settings.currentConverstaionCount.get(), 0, 8);
  input.chatLog = messageStore_.recentChatText(static_cast<std::size_t>(chatCount), true);
  input.userInput = std::move(userInput);
  input.wordLimit = limit;
  input.longReplies = settings.mode.get() == Mode::chathistory && settings.longResponseMode.get();

  std::string prompt = replyPrompt(settings.persona(), input);
  logPrompt(platform_.log, prompt);
  const bool sent = host_.requestStreamedChat(
      std::move(prompt), settings.model.get(), settings.modelTemperature.get(), std::move(pieces),
      [this, completion](std::string reply) { handleReply(std::move(reply), completion); });
  if (!sent) host_.postToMain([completion] { completion({}); });
}

void ReplyStep::handleReply(std::string reply, ReplyCompletion completion) {
  const AgentSettings& settings = host_.settings();
  std::string statement = removeAll(reply, settings.agentName.get() + ": ");
  std::string cleaned = cleanResponse(statement, settings.agentName.get(), platform_.log);
  // Nothing to show: no reply is counted, summarised or given a mood.
  if (cleaned.empty()) return completion({});
  if (settings.mode.get() == Mode::chat) {
    host_.postToMain([this, statement] { summary_.detectMood(statement); });
  } else {
    host_.showMood("");
  }

  // Counted in one store transaction: another process's turn may count too.
  // When the count cannot be stored the summary waits for a later reply.
  const std::optional<std::int64_t> count =
      settings.currentConverstaionCount.update([](std::int64_t replies) { return replies + 1; });
  if (count) platform_.log.line("currentConverstaionCount: " + std::to_string(*count));
  // The summary runs alongside; when the own key has become unusable it is
  // skipped and the reply is still delivered.
  if (count && *count > MAX_CONVERSATION_CACHE) summary_.summarizeConversation();

  host_.showStatus(host_.weightedStatusText(AgentStatus::speak));
  completion(std::move(cleaned));
}

}  // namespace velmora::engine
