// The two small requests around a reply: the conversation summary that
// becomes a memory, and the mood emoji of the voice presentation.
#include "engine/generative_agent.h"
#include "engine/summary_prompts.h"
#include "engine/text_lines.h"

namespace velmora::engine {

void GenerativeAgent::summarizeConversation() {
  const std::string chatLines = messageStore.recentChatText(8, false);
  platform_.log.line(chatLines);
  std::string prompt = summaryPrompt(agentName.get(), userName.get(), languageName(language.get()), chatLines);
  currentConverstaionCount.set(3);
  requestChat(prompt, std::string(kSideRequestModel), 0.0,
              [this, prompt](std::string answer) { handleSummary(std::move(answer), prompt); });
}

void GenerativeAgent::handleSummary(std::string answer, const std::string& prompt) {
  platform_.log.line(prompt);
  platform_.log.line(answer);
  // A failed request answers with empty text; a memory of nothing but a date
  // would only crowd out real ones.
  if (answer.empty()) return;
  postToMain([this, answer = std::move(answer)] { memoryStream.recordMemory(answer); });
}

void GenerativeAgent::detectMood(std::string statement) {
  requestChat(moodPrompt(statement), std::string(kSideRequestModel), 0.7,
              [this](std::string answer) { handleMood(std::move(answer)); });
}

void GenerativeAgent::handleMood(std::string answer) {
  std::string mood = removeAll(answer, "</s>");
  platform_.log.line("Emoji: " + mood);
  currentMood.set(std::move(mood));
}

}  // namespace velmora::engine
