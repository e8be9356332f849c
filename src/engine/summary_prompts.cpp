/*
 * Assembles the summary and mood prompts from fixed fragments and the caller's text, which goes in
 * unchanged; the summary's word limit is a constant, not a parameter.
 */
#include "engine/summary_prompts.h"

#include "engine/prompt_texts.h"

namespace velmora::engine {

namespace texts = prompt_texts;

std::string summaryPrompt(std::string_view agentName, std::string_view userName, std::string_view language,
                          std::string_view chatLines) {
  return std::string(texts::kSummaryOpen) + std::string(agentName) + std::string(texts::kSummaryNamesJoin) +
         std::string(userName) + std::string(texts::kSummaryChatOpen) + std::string(chatLines) +
         std::string(texts::kSummaryChatClose) + std::string(language) +
         ", please be concise and only report critical events; limit the summary to " +
         std::to_string(texts::kSummaryWordLimit) + " words.";
}

// The closing "do not explain" matters because handleMood shows the whole answer, less any "</s>",
// as the mood.
std::string moodPrompt(std::string_view statement) {
  return std::string(texts::kMoodOpen) + std::string(statement) + std::string(texts::kMoodClose) + ", do not explain.";
}

}  // namespace velmora::engine
