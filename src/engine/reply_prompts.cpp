/*
 * Assembles a reply prompt from small pieces of text, with replyPrompt as the outermost step: it
 * picks the action or the spoken instruction from the input's first character, then sets the
 * preamble, memories, milestones and recent chat in front of it. In a spoken turn the
 * do-not-impersonate request appears once whichever way allowNSFW is set, through systemPrompt
 * when it is off and through adultClause when it is on. A change to one of those two has to keep
 * the other in step.
 */
#include "engine/reply_prompts.h"

namespace velmora::engine {
namespace {

constexpr std::string_view kTicks = "```";

// One line showing the expected shape of a reply: an action, a sentence, a
// second action, a second sentence.
std::string exampleReply(const Persona& persona) {
  // Starts with a parenthesis and ends with a straight quote. A reply of this shape keeps its
  // quotes in cleanResponse, which unwraps only text that has a quote at both ends.
  return "(looks up from the counter and smiles) \"There you are, " + persona.userName +
         "! I was hoping you'd drop by.\" (pushes a warm cup of cocoa across to you) \"Sit down and tell me "
         "everything about your day.\"";
}

std::string doNotImpersonate(const Persona& persona) {
  return "DO NOT impersonate or talk for " + persona.userName + ", wait for the " + persona.userName +
         " to reply themselves.";
}

}  // namespace

std::string systemPrompt(const Persona& persona) {
  std::string prompt = "You'll portray " + persona.agentName + ", your setting is \"" + persona.agentTraits + ",  " +
                       persona.agentSetting + "," + persona.agentSummary + "\"\n\n";
  prompt += persona.userName + ", whose setting is \"" + persona.userSetting + " " + persona.userSummary +
            "\". You will engage in roleplay with " + persona.userName;
  // The sentence above is still open, so both branches begin with the full stop that closes it.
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
  // Begins with a comma because it continues a sentence. Long replies replace the limit rather
  // than raise it: a wordLimit of 50 becomes 60, and one of 80 becomes 60 as well.
  return ", all within " + std::to_string(longReplies ? 60 : wordLimit) + " words.";
}

std::string adultClause(const Persona& persona) {
  if (!persona.allowNSFW) return "";
  return "Mature and romantic content between adults is allowed when the story leads there. Let such scenes "
         "unfold slowly and tenderly, one step at a time, and keep them going until " +
         persona.userName + " chooses to end the scene. " + doNotImpersonate(persona);
}

std::string actionPrompt(const Persona& persona, std::string_view action) {
  // The limit of 60 words is fixed here; wordLimit and longReplies do not reach an action turn.
  return "Now there is such an action: " + std::string(action) + ". As " + persona.agentName +
         ", how would you react? In " + persona.language + ", in less than 60 words.";
}

std::string replyInstruction(const Persona& persona, std::string_view userInput, int wordLimit, bool longReplies) {
  const std::string& user = persona.userName;
  std::string text = "Now " + user + " has just said \"" + std::string(userInput) + "\". From " + persona.agentName +
                     "' first-person perspective, what will you respond? Your responses must interweave both "
                     "physical actions and verbal responses, allowing " +
                     user +
                     " to experience your interaction more immersively. Your physical actions must be enclosed in "
                     "parentheses (), while your verbal responses should be enclosed in quotation marks.\n\n"
                     "Below is a example in English:\n";
  text += std::string(kTicks) + "\n" + exampleReply(persona) + "\n" + std::string(kTicks) + "\n\n";
  // Closes on the character's name and a colon, so that the model's answer continues as the
  // character's line. Should the answer repeat the name, cleanResponse removes that prefix.
  text += "Your entire response including physical actions and verbal responses should be in " + persona.language +
          ", conversational, lively, and emotionally charged. Describe your next actions, feelings, reactions, or "
          "stories in detail to make " +
          user + " feel immersive, engaging and satisfied," + lengthClause(wordLimit, longReplies) +
          ", DO NOT repeat your previous response. " + adultClause(persona) + "\n\n" + persona.agentName + ":";
  return text;
}

std::string milestoneBlock(std::string_view storyMilestone) {
  // Leaves out the heading too, so the prompt does not announce events that are not there.
  if (storyMilestone.empty()) return "";
  return "Below are some key milestone events in the story:\n" + std::string(storyMilestone);
}

std::string replyPrompt(const Persona& persona, const ReplyPromptInput& input) {
  // The empty check comes first because front() needs at least one character; empty input takes
  // the spoken branch. "/hug" is passed on as the action "hug", while " /hug" with a leading space
  // counts as speech.
  const bool isAction = !input.userInput.empty() && input.userInput.front() == '/';
  const std::string turn = isAction ? actionPrompt(persona, std::string_view(input.userInput).substr(1))
                                    : replyInstruction(persona, input.userInput, input.wordLimit, input.longReplies);
  // Recent memories and the chat log share one <> block, the chat last, so the latest exchange
  // stands closest to the instruction that follows.
  return systemPrompt(persona) + "\n\nBelow is your past memory delimited by triple backticks:\n" +
         std::string(kTicks) + input.topMatchMemories + std::string(kTicks) + "\n\n" +
         milestoneBlock(input.storyMilestone) + "\nA recent chat between you and " + persona.userName +
         " is delimited by <>: \n<" + input.recentMemories + "\n" + input.chatLog + ">\n\n" + "\n\n\n" + turn + "\n";
}

}  // namespace velmora::engine
