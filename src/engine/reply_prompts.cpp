/*
 * Assembles the text sent for a reply turn from the persona, memories, milestones, chat log and
 * the user's input. replyPrompt is the outer function: it picks an action or a normal instruction
 * from the input's first character, then places it last, after the preamble and the context. The
 * smaller builders return plain fragments, some of them empty, and the spacing between fragments
 * is added where they are joined.
 */
#include "engine/reply_prompts.h"

#include "engine/prompt_texts.h"

namespace velmora::engine {

namespace texts = prompt_texts;

namespace {

// One line showing the expected shape of a reply: an action, a sentence, a
// second action, a second sentence.
std::string exampleReply(const Persona& persona) {
  // Alternates parentheses for actions and quotation marks for speech, the format replyInstruction
  // asks for; change the two together.
  return "(looks up from the counter and smiles) \"There you are, " + persona.userName +
         "! I was hoping you'd drop by.\" (pushes a warm cup of cocoa across to you) \"Sit down and tell me "
         "everything about your day.\"";
}

std::string doNotImpersonate(const Persona& persona) {
  return "DO NOT impersonate or talk for " + persona.userName + ", wait for the " + persona.userName +
         " to reply themselves.";
}

}  // namespace

// Traits, setting and summaries are inserted as they are, and an empty one leaves the fixed text
// around it in place.
std::string systemPrompt(const Persona& persona) {
  std::string prompt = std::string(texts::kPortrayOpen) + persona.agentName + std::string(texts::kSettingOpen) +
                       persona.agentTraits + std::string(texts::kTraitsEnd) + persona.agentSetting + "," +
                       persona.agentSummary + std::string(texts::kProfileEnd);
  prompt += persona.userName + std::string(texts::kUserSettingOpen) + persona.userSetting + " " + persona.userSummary +
            "\". You will engage in roleplay with " + persona.userName;
  // The request not to speak for the user is added here only when allowNSFW is off. When it is on,
  // adultClause adds it, so a normal reply carries it once either way.
  if (persona.allowNSFW) {
    prompt +=
        ". This is a private fiction between consenting adults: stay in character at all times and let the "
        "story go wherever the two of you take it.";
  } else {
    prompt += ". " + doNotImpersonate(persona);
  }
  return prompt;
}

std::string lengthClause(int wordLimit, bool longReplies) {
  // longReplies replaces the limit instead of raising it: a wordLimit of 50 or of 80 both become
  // 60.
  return ", " + std::string(texts::kAllWithin) + std::to_string(longReplies ? 60 : wordLimit) + " words.";
}

std::string adultClause(const Persona& persona) {
  if (!persona.allowNSFW) return "";
  return "Mature and romantic content between adults is allowed when the story leads there. Let such scenes "
         "unfold slowly and tenderly, one step at a time, and keep them going until " +
         persona.userName + " chooses to end the scene. " + doNotImpersonate(persona);
}

// Actions have their own fixed word limit; the turn's wordLimit and longReplies do not reach this
// prompt.
std::string actionPrompt(const Persona& persona, std::string_view action) {
  return std::string(texts::kActionOpen) + std::string(action) + std::string(texts::kActionAs) + persona.agentName +
         std::string(texts::kActionQuestion) + " In " + persona.language + ", in less than " +
         std::to_string(texts::kActionWordLimit) + " words.";
}

std::string replyInstruction(const Persona& persona, std::string_view userInput, int wordLimit, bool longReplies) {
  const std::string& user = persona.userName;
  std::string text = std::string(texts::kSaidNow) + user + std::string(texts::kSaidOpen) + std::string(userInput) +
                     std::string(texts::kSaidClose) + persona.agentName + std::string(texts::kSaidQuestion) +
                     " Your responses must interweave both physical actions and verbal responses, allowing " + user +
                     " to experience your interaction more immersively. Your physical actions must be enclosed in "
                     "parentheses (), while your verbal responses should be enclosed in quotation marks.\n\n"
                     "Below is a example in English:\n";
  // The example sits between two tick lines, which set it apart from the instructions around it.
  text += std::string(texts::kTicks) + "\n" + exampleReply(persona) + "\n" + std::string(texts::kTicks) + "\n\n";
  // The text ends with the character's name and a colon, so the model's answer follows on as that
  // character's line.
  text += "Your entire response including physical actions and verbal responses should be in " + persona.language +
          ", conversational, lively, and emotionally charged. Describe your next actions, feelings, reactions, or "
          "stories in detail to make " +
          user + " feel immersive, engaging and satisfied," + lengthClause(wordLimit, longReplies) +
          ", DO NOT repeat your previous response. " + adultClause(persona) + "\n\n" + persona.agentName + ":";
  return text;
}

std::string milestoneBlock(std::string_view storyMilestone) {
  // Without milestones the heading goes too, so the prompt doesn't announce an empty list.
  if (storyMilestone.empty()) return "";
  return "Below are some key milestone events in the story:\n" + std::string(storyMilestone);
}

std::string replyPrompt(const Persona& persona, const ReplyPromptInput& input) {
  // The empty check must come first, because front() on an empty string is undefined. Only the
  // very first character counts: "/wave" is an action, while " /wave" is ordinary speech.
  const bool isAction = !input.userInput.empty() && input.userInput.front() == '/';
  // Drops the slash, so "/wave" passes "wave" on; a lone "/" passes an empty action.
  const std::string turn = isAction ? actionPrompt(persona, std::string_view(input.userInput).substr(1))
                                    : replyInstruction(persona, input.userInput, input.wordLimit, input.longReplies);
  // Context runs from general to immediate: preamble, matched memories, milestones, recent
  // memories, chat log, then the turn itself.
  return systemPrompt(persona) + "\n\n" + std::string(texts::kReplyMemoriesOpen) + input.topMatchMemories +
         std::string(texts::kTicks) + "\n\n" + milestoneBlock(input.storyMilestone) +
         "\nA recent chat between you and " + persona.userName + std::string(texts::kReplyChatOpen) +
         input.recentMemories + "\n" + input.chatLog + std::string(texts::kReplyTurnOpen) + turn + "\n";
}

}  // namespace velmora::engine
