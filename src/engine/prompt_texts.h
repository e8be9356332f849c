// The fixed texts the engine writes around the values of its prompts, named
// so that each is written once: the *_prompts.cpp files compose the prompts
// from them, and the offline companion recognises a prompt's kind and finds
// its values by the same texts. Each constant ends where a reader of the
// prompt has to stop; the rest of a sentence stays in the *_prompts.cpp that
// writes it.
//
// Header only and free of other code, so that a reader of prompts links it
// without the engine. Constants; usable from any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::engine::prompt_texts {

// Opens and closes every block quoted in triple backticks.
inline constexpr std::string_view kTicks = "```";

// The role-play preamble: "You'll portray " name ", your setting is \""
// traits ",  " setting "," summary "\"\n\n" user ", whose setting is \"" ...
inline constexpr std::string_view kPortrayOpen = "You'll portray ";
inline constexpr std::string_view kSettingOpen = ", your setting is \"";
inline constexpr std::string_view kTraitsEnd = ",  ";
inline constexpr std::string_view kProfileEnd = "\"\n\n";
inline constexpr std::string_view kUserSettingOpen = ", whose setting is \"";

// The reply prompt: memories in backticks, the recent chat in <>, then the
// turn: an action or what the user said.
inline constexpr std::string_view kReplyMemoriesOpen = "Below is your past memory delimited by triple backticks:\n```";
inline constexpr std::string_view kReplyChatOpen = " is delimited by <>: \n<";
inline constexpr std::string_view kReplyTurnOpen = ">\n\n\n\n\n";
inline constexpr std::string_view kActionOpen = "Now there is such an action: ";
inline constexpr std::string_view kActionAs = ". As ";
inline constexpr std::string_view kActionQuestion = ", how would you react?";
// The words an answer to an action may take.
inline constexpr std::size_t kActionWordLimit = 60;
inline constexpr std::string_view kSaidNow = "Now ";
inline constexpr std::string_view kSaidOpen = " has just said \"";
inline constexpr std::string_view kSaidClose = "\". From ";
inline constexpr std::string_view kSaidQuestion = "' first-person perspective, what will you respond?";
// Before the word limit of a reply and of a returning greeting.
inline constexpr std::string_view kAllWithin = "all within ";

// The first meeting: "\nNow you meet " user " the first time, please compose
// a concise message for " ... "and no longer than " limit " words.".
inline constexpr std::string_view kFirstMeetingOpen = "\nNow you meet ";
inline constexpr std::string_view kFirstMeetingClose = " the first time, please compose a concise message for ";
inline constexpr std::string_view kFirstMeetingLimit = "and no longer than ";

// The returning greeting: "\n\nHere is your past memory with " user ",
// delimited by ```:\n```" memories and chat "```\n\n\n" "As " name ", on "
// date ", you meets " user " again." ...
inline constexpr std::string_view kReturnMemoriesOpen = "\n\nHere is your past memory with ";
inline constexpr std::string_view kReturnBlockOpen = ":\n```";
inline constexpr std::string_view kReturnBlockClose = "```\n\n\n";
inline constexpr std::string_view kReturnAs = "As ";
inline constexpr std::string_view kReturnOn = ", on ";
inline constexpr std::string_view kReturnMeets = ", you meets ";
inline constexpr std::string_view kReturnAgain = " again.";

// The drama episode: the past story in <>, the recent memories in
// backticks, the story's request (a theme or a new drama) and its limit.
inline constexpr std::string_view kDramaOpen = "You are continuing the story of ";
inline constexpr std::string_view kDramaStoryClose = ">\n\n\nThe following are some recent memory between ";
inline constexpr std::string_view kDramaMemoriesOpen = "delimited by triple backticks:\n```";
inline constexpr std::string_view kDramaMemoriesClose = "```\n\n\n\nBased on the previous storyline";
inline constexpr std::string_view kDramaContinue = "please continue the story of ";
inline constexpr std::string_view kDramaThemeOpen = " with ";
inline constexpr std::string_view kDramaThemeClose = " as the theme in an engaging and unique direction";
inline constexpr std::string_view kDramaLimitOpen = " and should not exceed ";
inline constexpr std::string_view kDramaLimitClose = " words.\nPlease organize your answers";

// Opens the past story line of a drama and of a reflection.
inline constexpr std::string_view kPastStoryOpen = "The past story line is delimited by <>:\n\n<";

// The reflection: the story's last line in <>, recent conversations in
// backticks, then two numbered questions ("1." about the character, "2."
// about the user) and the key event.
inline constexpr std::string_view kReflectionOpen = "Here is the story about ";
inline constexpr std::string_view kReflectionStoryClose = ">\n\n\nHere are some recent conversations";
inline constexpr std::string_view kReflectionConversationsOpen = "delimited by triple backticks:\n ```";
inline constexpr std::string_view kReflectionConversationsClose = "```\n\n\n";
inline constexpr std::string_view kReflectionAgentNumber = "1.";
inline constexpr std::string_view kReflectionUserNumber = "2.";
// The limit both questions name, in words and as the number.
inline constexpr std::string_view kReflectionQuestionLimit = "In less than 100 words";
inline constexpr std::size_t kReflectionWordLimit = 100;
inline constexpr std::string_view kReflectionQuestion = ", how would would you summarize ";
inline constexpr std::string_view kReflectionQuestionClose = "'s core characteristics?";

// The summary of a chat: "The following is a chat between " name " and "
// user ", delimited by triple backticks: ```" chat lines "```\nSummarize the
// above conversation in " ...
inline constexpr std::string_view kSummaryOpen = "The following is a chat between ";
inline constexpr std::string_view kSummaryNamesJoin = " and ";
inline constexpr std::string_view kSummaryChatOpen = ", delimited by triple backticks: ```";
inline constexpr std::string_view kSummaryChatClose = "```\nSummarize the above conversation in ";
// The words the summary may take.
inline constexpr std::size_t kSummaryWordLimit = 50;

// The mood guess: the statement between these two.
inline constexpr std::string_view kMoodOpen = "Given the following statement delimited by triple backticks: ```";
inline constexpr std::string_view kMoodClose = "```, please return the most appropriate one emoji to express the mood";

// The importance rating: "On the scale of 1 to 10, where 1 is purely
// mundane" ... "\nMemory: " memory "\nRating: ".
inline constexpr std::string_view kImportanceOpen = "On the scale of 1 to 10, where 1 is purely mundane";
inline constexpr std::string_view kImportanceMemory = "\nMemory: ";
inline constexpr std::string_view kImportanceRating = "\nRating: ";

}  // namespace velmora::engine::prompt_texts
