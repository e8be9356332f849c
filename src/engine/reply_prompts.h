// The texts of a reply turn: the role-play preamble shared by every opening
// and reply, and the reply prompt built around the user's words or action.
//
// Pure functions of their arguments; callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "engine/persona.h"

namespace velmora::engine {

// The role-play preamble, rebuilt from the persona on every use.
std::string systemPrompt(const Persona& persona);

// ", all within N words." — 60 when long replies are on, else `wordLimit`.
std::string lengthClause(int wordLimit, bool longReplies);

// The adult-content permission and the do-not-impersonate request, or empty
// text when adult role-play is off.
std::string adultClause(const Persona& persona);

// The instruction for an input beginning with "/": `action` is the input
// without that first character.
std::string actionPrompt(const Persona& persona, std::string_view action);

// The normal reply instruction for what the user said.
std::string replyInstruction(const Persona& persona, std::string_view userInput, int wordLimit, bool longReplies);

// "Below are some key milestone events in the story:\n" + milestones, or
// empty text when there are none.
std::string milestoneBlock(std::string_view storyMilestone);

struct ReplyPromptInput {
  std::string topMatchMemories;  // trimmed
  std::string recentMemories;    // trimmed
  std::string storyMilestone;
  std::string chatLog;     // previous messages, one chat line each
  std::string userInput;   // exactly as typed, "/" included for an action
  int wordLimit = 50;
  bool longReplies = false;  // `chathistory` mode with long responses on
};

// The whole reply prompt: preamble, memories, milestones, recent chat and
// the turn's instruction.
std::string replyPrompt(const Persona& persona, const ReplyPromptInput& input);

}  // namespace velmora::engine
