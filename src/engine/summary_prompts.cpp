/*
 * Builds two request texts by plain concatenation: the chat or statement goes between triple
 * backticks, and the instruction stands outside them.
 */
#include "engine/summary_prompts.h"

namespace velmora::engine {

std::string summaryPrompt(std::string_view agentName, std::string_view userName, std::string_view language,
                          std::string_view chatLines) {
  // The std::string copies are needed because, before C++26, operator+ does not join a std::string
  // with a std::string_view.
  return "The following is a chat between " + std::string(agentName) + " and " + std::string(userName) +
         ", delimited by triple backticks: ```" + std::string(chatLines) + "```\nSummarize the above conversation in " +
         std::string(language) + ", please be concise and only report critical events; limit the summary to 50 words.";
}

std::string moodPrompt(std::string_view statement) {
  return "Given the following statement delimited by triple backticks: ```" + std::string(statement) +
         "```, please return the most appropriate one emoji to express the mood, do not explain.";
}

}  // namespace velmora::engine
