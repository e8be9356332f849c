/*
 * Builds the prompts that open a scene or move the story on, each starting from the same
 * systemPrompt as a reply, so the character is described alike everywhere. The two greetings end
 * on the character's name and a colon and expect plain text. dramaPrompt instead asks for JSON
 * with three answers and sets the sentence from dramaStoryRequest into its third question.
 */
#include "engine/story_prompts.h"

#include "engine/reply_prompts.h"

namespace velmora::engine {
namespace {

constexpr std::string_view kTicks = "```";

}  // namespace

std::string firstGreetingPrompt(const Persona& p, int wordLimit) {
  // wordLimit is used as given, without the fixed 60 that lengthClause applies for long replies.
  // No memories or chat go in, as the two are meeting for the first time.
  return systemPrompt(p) + "\nNow you meet " + p.userName + " the first time, please compose a concise message for " +
         p.userName + " from " + p.agentName + "' first-person perspective to engage " + p.userName +
         " while also moves the plot forward in a unique, creative way. Your entire output should be in " +
         p.language + ", written as if you were " + p.agentName +
         ", using his/her voice and tone throughout.\n\nYour response should be in casual, informal tones in " +
         p.language + " to make " + p.userName + " feel immersive, engaging and satisfied, and no longer than " +
         std::to_string(wordLimit) + " words.\n\n" + p.agentName + ":";
}

std::string returningGreetingPrompt(const Persona& p, std::string_view recentMemories, std::string_view chatLines,
                                    std::string_view dateText, int wordLimit) {
  // Memories and chat lines share one pair of backticks, memories first, with a line break between
  // them that stays even when both are empty. The date is inserted exactly as the caller wrote it.
  return systemPrompt(p) + "\n\nHere is your past memory with " + p.userName + ", delimited by " +
         std::string(kTicks) + ":\n" + std::string(kTicks) + std::string(recentMemories) + "\n" +
         std::string(chatLines) + std::string(kTicks) + "\n\n\nAs " + p.agentName + ", on " + std::string(dateText) +
         ", you meets " + p.userName + " again.\n\nFrom " + p.agentName +
         "' first-person perspective, what will you say to " + p.userName +
         " ? Your entire response including physical actions and verbal responses should be in " + p.language +
         ", conversational, lively, and emotionally charged. Describe your next actions, feelings, reactions, or "
         "stories in detail to make " +
         p.userName + " feel immersive, engaging and satisfied, all within " + std::to_string(wordLimit) +
         " words.\n\n" + p.agentName + ":";
}

std::string dramaStoryRequest(const Persona& p, std::string_view theme) {
  // A theme continues the existing story, an empty one asks for a new drama. The test is for
  // emptiness alone, so a theme of blanks still counts as one. Both texts start in lower case
  // because dramaPrompt places them in mid-sentence.
  if (!theme.empty()) {
    return "please continue the story of " + p.agentName + " with " + std::string(theme) +
           " as the theme in an engaging and unique direction, remember that the story should be related to " +
           p.agentName + " or " + p.userName + ".";
  }
  // Names the default character whatever the character is called now.
  return "please plot a new drama for Velmora in an engaging and unique direction, remember that the drama should "
         "be related to " +
         p.agentName + " or " + p.userName;
}

std::string dramaPrompt(const Persona& p, std::string_view pastStory, std::string_view recentMemories,
                        std::string_view theme, int wordLimit) {
  // Left open after "exceed " so that each question can add its own limit: 30 words for the first
  // two, wordLimit for the third. A wordLimit of 120 ends as "should not exceed 120 words."
  const std::string inLanguage = "Your entire output should be in " + p.language + " and should not exceed ";
  // The questions build on each other: what the character thinks, what the character plans from
  // that, and the story that follows from both. The story itself therefore arrives as answer3, the
  // last element of what parseAnswers returns, and the first two answers are short steps towards
  // it. Moving a question moves its answer to another key.
  return systemPrompt(p) + "You are continuing the story of " + p.agentName + " and " + p.userName +
         ". The past story line is delimited by <>:\n\n<" + std::string(pastStory) +
         ">\n\n\nThe following are some recent memory between " + p.agentName + " and " + p.userName +
         ", delimited by triple backticks:\n" + std::string(kTicks) + std::string(recentMemories) +
         std::string(kTicks) +
         "\n\n\n\nBased on the previous storyline conversations, and their individual personalities of " +
         p.agentName + " and " + p.userName + ":\n\n1. What does " + p.agentName + " has in mind? " + inLanguage +
         "30 words.\n2. Based on their past story, and " + p.agentName + "'s thinking, what will " + p.agentName +
         " do next? " + inLanguage + "30 words.\n3. Based on " + p.agentName + "' mind, and " + p.agentName +
         "'s next plan, " + dramaStoryRequest(p, theme) + ", and DO NOT impersonate or take action for " +
         p.userName + ". " + inLanguage + std::to_string(wordLimit) +
         " words.\nPlease organize your answers into a JSON format with the following keys: answer1,answer2,answer3.";
}

}  // namespace velmora::engine
