// The engine's prompts for a small fixed conversation, as the offline
// companion receives them: Sam talks with one of the preset characters about
// a chemistry exam. Shared by the companion's tests and the gateway's test of
// its offline provider.
#pragma once

#include <string>
#include <utility>

#include "engine/persona.h"
#include "engine/reply_prompts.h"

namespace velmora::companion {

inline constexpr const char* kMemory = "Date: Jan 5, 2024 at 3:04:05 PM, Sam told Velmora about his chemistry exam.";
inline constexpr const char* kChatLines =
    "Sam: I have a chemistry exam tomorrow\nVelmora: (smiles) \"You will do great.\"\nSam: I hope so";

// Two of the preset characters, as onboarding stores them.
inline constexpr const char* kVelmoraTraits = "Cheerful, adorable, full of vitality.";
inline constexpr const char* kVelmoraSetting =
    "The part-time intern at the convenience store downstairs, often gives the wrong change, enjoys playing video "
    "games, singing, and watching movies. She recently just ended a relationship";
inline constexpr const char* kSageTraits = "Mysterious, intuitive, cautious";
inline constexpr const char* kSageSetting =
    "A medium who has helped numerous people connect with their deceased loved ones. She has the ability to "
    "perceive the destinies of individuals using tarot cards.";

inline engine::Persona persona(bool allowNsfw = false, std::string name = "Velmora",
                               std::string traits = kVelmoraTraits, std::string setting = kVelmoraSetting) {
  return engine::Persona{std::move(name), std::move(traits), std::move(setting), "", "Sam", "A student", "",
                         "English", allowNsfw};
}

inline std::string replyPrompt(const std::string& input, int wordLimit = 30,
                               const std::string& chatLog = kChatLines, const engine::Persona& who = persona(true)) {
  engine::ReplyPromptInput reply;
  reply.recentMemories = kMemory;
  reply.chatLog = chatLog;
  reply.userInput = input;
  reply.wordLimit = wordLimit;
  return engine::replyPrompt(who, reply);
}

}  // namespace velmora::companion
