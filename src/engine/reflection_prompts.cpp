/*
 * Builds the single chat request of a reflection by joining fixed texts with the names, the last
 * story line and the recent conversations. The same question is asked about the character and then
 * the user, followed by one about the story's key event.
 */
#include "engine/reflection_prompts.h"

#include "engine/prompt_texts.h"

namespace velmora::engine {

namespace texts = prompt_texts;

// The question order matters: ReflectionStep takes the first answer as the character's summary,
// the second as the user's and the third as the milestone.
std::string reflectionPrompt(std::string_view agentName, std::string_view userName, std::string_view language,
                             std::string_view lastStoryLine, std::string_view recentConversations) {
  const std::string agent(agentName);
  const std::string user(userName);
  const std::string answerIn = "Do not embellish, answer in " + std::string(language) + ".";
  // The question and its close surround a name, so both numbered questions share one wording.
  const std::string question = std::string(texts::kReflectionQuestionLimit) + std::string(texts::kReflectionQuestion);
  const std::string questionClose = std::string(texts::kReflectionQuestionClose) + " ";
  return std::string(texts::kReflectionOpen) + agent + " and " + user + ". " + std::string(texts::kPastStoryOpen) +
         std::string(lastStoryLine) + std::string(texts::kReflectionStoryClose) + " " +
         std::string(texts::kReflectionConversationsOpen) + std::string(recentConversations) +
         std::string(texts::kReflectionConversationsClose) + std::string(texts::kReflectionAgentNumber) + question +
         agent + questionClose + answerIn + "\n" + std::string(texts::kReflectionUserNumber) + question + user +
         questionClose + answerIn +
         "\n3.Based on recent conversations, please use one sentence, less than 30 words, to point out the key event "
         "in the story. For example, 'Velmora is pregnant', or 'Tim was laid off and is looking for a job'. " +
         answerIn +
         "\n\nPlease organize your answers into a JSON format with the following keys: answer1,answer2,answer3.";
}

}  // namespace velmora::engine
