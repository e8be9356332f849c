// EnginePrompt: what the offline companion reads out of a prompt the
// companion engine composed: which kind of request it is, the character's
// and the user's names, the character's traits, the user's last words, the
// memories, chat lines and story lines the prompt carries.
//
// Each kind is recognised by the fixed texts the engine writes around its
// values (engine/prompt_texts.h, the same constants the engine writes its
// prompts with); a prompt that matches none is `freeform` (for example a raw
// `velmora ask`), and its whole text counts as the user's words. Values the
// prompt does not carry stay empty. Pure function, thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::companion {

enum class PromptKind {
  reply,              // the user said something
  action,             // the user did something ("/waves")
  firstGreeting,      // first meeting
  returningGreeting,  // the user came back
  drama,              // a story episode, JSON answer1..answer3
  reflection,         // characteristics and key event, JSON answer1..answer3
  summary,            // summary of a chat
  mood,               // one emoji for a statement
  importance,         // a rating 1 to 10 of a memory
  freeform,
};

struct ChatLine {
  std::string speaker;
  std::string text;
};

struct EnginePrompt {
  PromptKind kind = PromptKind::freeform;
  std::string agentName;
  std::string userName;
  std::string agentTraits;
  std::string agentSetting;
  // reply: what the user said; action: what they did; mood: the statement;
  // importance: the memory text; freeform: the whole prompt.
  std::string userWords;
  std::vector<std::string> memories;  // memory texts, as listed in the prompt
  std::vector<ChatLine> chat;         // chat lines, oldest first
  std::vector<std::string> story;     // story lines, non-empty ones, oldest first
  std::string storyTheme;             // drama with a theme
  std::string dateText;               // returning greeting: "Jan 6, 2024 at 8:00:00 AM"
  std::size_t wordLimit = 50;
};

EnginePrompt readEnginePrompt(std::string_view prompt);

}  // namespace velmora::companion
