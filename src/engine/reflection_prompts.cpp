/*
 * Builds a single request with three numbered questions, the story and the conversations set off
 * by different delimiters, and asks for the answers under the keys that parseAnswers looks up.
 */
#include "engine/reflection_prompts.h"

namespace velmora::engine {

std::string reflectionPrompt(std::string_view agentName, std::string_view userName, std::string_view language,
                             std::string_view lastStoryLine, std::string_view recentConversations) {
  // Copied into strings because operator+ does not join a std::string with a string_view.
  const std::string agent(agentName);
  const std::string user(userName);
  const std::string answerIn = "Do not embellish, answer in " + std::string(language) + ".";
  // The order of the questions decides the meaning of the keys: answer1 is the character, answer2
  // the user, answer3 the key event. Reordering them changes what a reader of the answers
  // receives.
  return "Here is the story about " + agent + " and " + user + ". The past story line is delimited by <>:\n\n<" +
         std::string(lastStoryLine) +
         ">\n\n\nHere are some recent conversations delimited by triple backticks:\n ```" +
         std::string(recentConversations) +
         "```\n\n\n1.In less than 100 words, how would would you summarize " + agent + "'s core characteristics? " +
         answerIn + "\n2.In less than 100 words, how would would you summarize " + user + "'s core characteristics? " +
         answerIn +
         "\n3.Based on recent conversations, please use one sentence, less than 30 words, to point out the key event "
         "in the story. For example, 'Velmora is pregnant', or 'Tim was laid off and is looking for a job'. " +
         answerIn + "\n\nPlease organize your answers into a JSON format with the following keys: answer1,answer2,answer3.";
}

}  // namespace velmora::engine
