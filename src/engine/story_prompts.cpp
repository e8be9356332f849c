/*
 * Builds the prompts for the character's opening lines by joining persona fields and caller text
 * with fixed fragments. Each full prompt starts with systemPrompt. The two greeting prompts end
 * with the character's name and a colon, while dramaPrompt asks for JSON and embeds the sentence
 * from dramaStoryRequest. Nothing is trimmed or escaped here, so inputs appear exactly as passed.
 */
#include "engine/story_prompts.h"

#include "engine/prompt_texts.h"
#include "engine/reply_prompts.h"

namespace velmora::engine {

namespace texts = prompt_texts;

// The closing name and colon leave the model to continue as the character. If it repeats the name,
// cleanResponse drops a leading "<agentName>: " from the answer.
std::string firstGreetingPrompt(const Persona& p, int wordLimit) {
  return systemPrompt(p) + std::string(texts::kFirstMeetingOpen) + p.userName + std::string(texts::kFirstMeetingClose) +
         p.userName + " from " + p.agentName + "' first-person perspective to engage " + p.userName +
         " while also moves the plot forward in a unique, creative way. Your entire output should be in " + p.language +
         ", written as if you were " + p.agentName +
         ", using his/her voice and tone throughout.\n\nYour response should be in casual, informal tones in " +
         p.language + " to make " + p.userName + " feel immersive, engaging and satisfied, " +
         std::string(texts::kFirstMeetingLimit) + std::to_string(wordLimit) + " words.\n\n" + p.agentName + ":";
}

// Memories and chat lines share one delimited block. The line break between them is needed because
// joinLines adds none at the end; without it the last memory and the first chat line would run
// together.
std::string returningGreetingPrompt(const Persona& p, std::string_view recentMemories, std::string_view chatLines,
                                    std::string_view dateText, int wordLimit) {
  return systemPrompt(p) + std::string(texts::kReturnMemoriesOpen) + p.userName + ", delimited by " +
         std::string(texts::kTicks) + std::string(texts::kReturnBlockOpen) + std::string(recentMemories) + "\n" +
         std::string(chatLines) + std::string(texts::kReturnBlockClose) + std::string(texts::kReturnAs) + p.agentName +
         std::string(texts::kReturnOn) + std::string(dateText) + std::string(texts::kReturnMeets) + p.userName +
         std::string(texts::kReturnAgain) + "\n\nFrom " + p.agentName +
         "' first-person perspective, what will you say to " + p.userName +
         " ? Your entire response including physical actions and verbal responses should be in " + p.language +
         ", conversational, lively, and emotionally charged. Describe your next actions, feelings, reactions, or "
         "stories in detail to make " +
         p.userName + " feel immersive, engaging and satisfied, " + std::string(texts::kAllWithin) +
         std::to_string(wordLimit) + " words.\n\n" + p.agentName + ":";
}

// Returns a fragment, not a whole prompt: dramaPrompt places it in the middle of its third
// question. Only an empty theme selects the new-drama wording, so a theme of spaces counts as a
// theme.
std::string dramaStoryRequest(const Persona& p, std::string_view theme) {
  if (!theme.empty()) {
    return std::string(texts::kDramaContinue) + p.agentName + std::string(texts::kDramaThemeOpen) + std::string(theme) +
           std::string(texts::kDramaThemeClose) + ", remember that the story should be related to " + p.agentName +
           " or " + p.userName + ".";
  }
  // Names the default character whatever the character is called now.
  return "please plot a new drama for Velmora in an engaging and unique direction, remember that the drama should "
         "be related to " +
         p.agentName + " or " + p.userName;
}

// The key names must match those parseAnswers reads; StoryStep::handleDrama uses answer3 as the
// episode and only logs the first two.
std::string dramaPrompt(const Persona& p, std::string_view pastStory, std::string_view recentMemories,
                        std::string_view theme, int wordLimit) {
  // Ends just before a number so that each question can add its own cap. With a wordLimit of 120
  // the three caps are 30, 30 and 120 words; only the episode itself follows the caller's limit.
  const std::string inLanguage = "Your entire output should be in " + p.language + std::string(texts::kDramaLimitOpen);
  return systemPrompt(p) + std::string(texts::kDramaOpen) + p.agentName + " and " + p.userName + ". " +
         std::string(texts::kPastStoryOpen) + std::string(pastStory) + std::string(texts::kDramaStoryClose) +
         p.agentName + " and " + p.userName + ", " + std::string(texts::kDramaMemoriesOpen) +
         std::string(recentMemories) + std::string(texts::kDramaMemoriesClose) +
         " conversations, and their individual personalities of " + p.agentName + " and " + p.userName +
         ":\n\n1. What does " + p.agentName + " has in mind? " + inLanguage +
         "30 words.\n2. Based on their past story, and " + p.agentName + "'s thinking, what will " + p.agentName +
         " do next? " + inLanguage + "30 words.\n3. Based on " + p.agentName + "' mind, and " + p.agentName +
         "'s next plan, " + dramaStoryRequest(p, theme) + ", and DO NOT impersonate or take action for " + p.userName +
         ". " + inLanguage + std::to_string(wordLimit) + std::string(texts::kDramaLimitClose) +
         " into a JSON format with the following keys: answer1,answer2,answer3.";
}

}  // namespace velmora::engine
