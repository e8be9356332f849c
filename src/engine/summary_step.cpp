/*
 * Sends the two side requests that accompany a reply and handles their answers.
 * summarizeConversation turns recent chat into a memory through handleSummary and MemoryStream,
 * and detectMood passes its answer to handleMood for display. Both use the fixed side-request
 * model, whatever model the settings select for replies.
 */
#include "engine/summary_step.h"

#include "engine/summary_prompts.h"
#include "engine/text_lines.h"

namespace velmora::engine {

SummaryStep::SummaryStep(StepHost& host, const platform::Platform& platform, store::MessageStore& messageStore,
                         MemoryStream& memoryStream)
    : host_(host), platform_(platform), messageStore_(messageStore), memoryStream_(memoryStream) {}

void SummaryStep::summarizeConversation() {
  const AgentSettings& settings = host_.settings();
  const std::string chatLines = messageStore_.recentChatText(8, false);
  platform_.log.line(chatLines);
  std::string prompt = summaryPrompt(settings.agentName.get(), settings.userName.get(),
                                     languageName(settings.language.get()), chatLines);
  // ReplyStep asks for a summary once the count exceeds 10, so from 3 the eighth further counted
  // reply, at 11, triggers the next one. The reset comes before the request and stands even if
  // that is stopped.
  settings.currentConverstaionCount.set(3);
  host_.requestChat(prompt, std::string(kSideRequestModel), 0.0,
                    [this, prompt, character = settings.agentName.get()](std::string answer) {
                      handleSummary(std::move(answer), prompt, character);
                    });
}

void SummaryStep::handleSummary(std::string answer, const std::string& prompt, const std::string& character) {
  platform_.log.line(prompt);
  platform_.log.line(answer);
  // A failed request answers with empty text; a memory of nothing but a date
  // would only crowd out real ones.
  if (answer.empty()) return;
  if (askedForCharacterLeft(host_.settings(), platform_.log, character, "A summary")) return;
  host_.postToMain([this, answer = std::move(answer)] { memoryStream_.recordMemory(answer); });
}

void SummaryStep::detectMood(std::string statement) {
  host_.requestChat(moodPrompt(statement), std::string(kSideRequestModel), 0.7,
                    [this](std::string answer) { handleMood(std::move(answer)); });
}

// An empty answer clears the mood shown.
void SummaryStep::handleMood(std::string answer) {
  std::string mood = removeAll(answer, "</s>");
  platform_.log.line("Emoji: " + mood);
  host_.showMood(std::move(mood));
}

}  // namespace velmora::engine
