/*
 * Sorts a prompt into a kind by the fixed phrases in it and cuts out the values between them.
 * readEnginePrompt first tries the kinds that open with a phrase of their own, then, for a text
 * that opens with a portrayal, reads the profile and tries drama, greeting and turn. The profile
 * has to come first, because those readers build their search texts from the two names. A reader
 * that returns false passes the text on, and a text that none claims becomes freeform. Memory and
 * chat blocks all go through readBlock, which needs the names as well.
 */
#include "gateway/engine_prompt.h"

#include <charconv>
#include <optional>

namespace velmora::gateway {

namespace {

// The engine's fixed prompt texts this reader keys on.
constexpr std::string_view kSystemStart = "You'll portray ";
constexpr std::string_view kSettingOpen = ", your setting is \"";
// A comma and two spaces: the comma and single space between two traits must not end the list.
constexpr std::string_view kTraitsEnd = ",  ";
constexpr std::string_view kProfileEnd = "\"\n\n";
constexpr std::string_view kUserSettingOpen = ", whose setting is \"";

constexpr std::string_view kImportanceStart = "On the scale of 1 to 10, where 1 is purely mundane";
constexpr std::string_view kImportanceMemory = "\nMemory: ";
constexpr std::string_view kImportanceEnd = "\nRating: ";

constexpr std::string_view kMoodStart = "Given the following statement delimited by triple backticks: ```";
constexpr std::string_view kMoodEnd = "```, please return the most appropriate one emoji to express the mood";

constexpr std::string_view kSummaryStart = "The following is a chat between ";
constexpr std::string_view kSummaryNamesEnd = ", delimited by triple backticks: ```";
constexpr std::string_view kSummaryEnd = "```\nSummarize the above conversation in ";

constexpr std::string_view kReflectionStart = "Here is the story about ";
// The leading number tells the two questions apart: the first names the character, the second the
// user.
constexpr std::string_view kReflectionAgent = "1.In less than 100 words, how would would you summarize ";
constexpr std::string_view kReflectionUser = "2.In less than 100 words, how would would you summarize ";
constexpr std::string_view kReflectionNameEnd = "'s core characteristics?";
constexpr std::string_view kReflectionStory = "The past story line is delimited by <>:\n\n<";
constexpr std::string_view kReflectionStoryEnd = ">\n\n\nHere are some recent conversations";
constexpr std::string_view kReflectionMemories = "delimited by triple backticks:\n ```";
constexpr std::string_view kReflectionMemoriesEnd = "```\n\n\n1.In less than 100 words";

constexpr std::string_view kDramaStart = "You are continuing the story of ";
constexpr std::string_view kDramaStory = "The past story line is delimited by <>:\n\n<";
constexpr std::string_view kDramaStoryEnd = ">\n\n\nThe following are some recent memory between ";
constexpr std::string_view kDramaMemories = "delimited by triple backticks:\n```";
constexpr std::string_view kDramaMemoriesEnd = "```\n\n\n\nBased on the previous storyline";
constexpr std::string_view kDramaThemeOpen = " with ";
constexpr std::string_view kDramaThemeEnd = " as the theme in an engaging and unique direction";
constexpr std::string_view kDramaLimit = " and should not exceed ";
constexpr std::string_view kDramaLimitEnd = " words.\nPlease organize your answers";

constexpr std::string_view kFirstMeeting = "\nNow you meet ";
constexpr std::string_view kFirstMeetingEnd = " the first time, please compose a concise message for ";
constexpr std::string_view kFirstMeetingLimit = "and no longer than ";

constexpr std::string_view kReturnMemories = "\n\nHere is your past memory with ";
constexpr std::string_view kReturnBlockOpen = ":\n```";
constexpr std::string_view kReturnBlockEnd = "```\n\n\nAs ";
constexpr std::string_view kReturnOn = ", on ";
constexpr std::string_view kReturnMeets = ", you meets ";

// The ">" closes the chat block that kReplyChatOpen opens with "<"; the line breaks after it lead
// to the turn itself.
constexpr std::string_view kReplyTurnStart = ">\n\n\n\n\n";
constexpr std::string_view kReplyMemories = "Below is your past memory delimited by triple backticks:\n```";
constexpr std::string_view kReplyChatOpen = " is delimited by <>: \n<";
constexpr std::string_view kActionStart = "Now there is such an action: ";
constexpr std::string_view kActionEnd = ", how would you react?";
constexpr std::string_view kSaidOpen = " has just said \"";
constexpr std::string_view kSaidEnd = "' first-person perspective, what will you respond?";
constexpr std::string_view kSaidClose = "\". From ";
constexpr std::string_view kAllWithin = "all within ";

// For these three kinds the limit is set without looking for a number in the prompt. The other
// kinds keep the default of EnginePrompt unless their reader finds a number.
constexpr std::size_t kActionWordLimit = 60;
constexpr std::size_t kReflectionWordLimit = 100;
constexpr std::size_t kSummaryWordLimit = 50;

// The text between `open` (searched from `from`) and the next `close`.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close,
                                        std::size_t from = 0) {
  // A `from` of npos finds nothing and gives nullopt, so callers may pass on the result of a
  // failed find.
  const std::size_t start = text.find(open, from);
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t begin = start + open.size();
  const std::size_t end = text.find(close, begin);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(begin, end - begin);
}

std::string_view trim(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> result;
  std::size_t start = 0;
  // With "<=" an empty text still gives one empty line, and "a\n" gives "a" and "". The last line
  // sets `start` to size + 1, which ends the loop.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// The number right after `marker` (its last occurrence), when there is one.
std::optional<std::size_t> numberAfter(std::string_view text, std::string_view marker) {
  // The last occurrence counts, so the same phrase quoted earlier in the prompt does not win over
  // the instruction near its end.
  const std::size_t at = text.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + marker.size();
  std::size_t value = 0;
  // Reads digits only, straight after the marker: "all within 40 words" gives 40, while a space, a
  // sign or a number too large for size_t gives nullopt.
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

// Lines of a memory-and-chat block: memory texts begin with "Date: ", chat
// lines with a speaker's name and ": "; a line that is neither continues the
// line before it (a message may hold line breaks).
void readBlock(std::string_view block, EnginePrompt& prompt) {
  // True only while the latest entry is a chat line, so chat.back() below exists whenever it is
  // used.
  bool lastWasChat = false;
  for (const std::string_view raw : lines(block)) {
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    if (line.starts_with("Date: ")) {
      prompt.memories.emplace_back(line);
      lastWasChat = false;
      continue;
    }
    const std::size_t colon = line.find(": ");
    const std::string_view speaker = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
    // The names are empty when the prompt did not carry them, so an empty speaker is ruled out
    // first; otherwise a line starting with ": " would match an empty name.
    const bool known = !speaker.empty() &&
                       (speaker == prompt.agentName || speaker == prompt.userName || speaker == "SYSTEM");
    if (known) {
      prompt.chat.push_back(ChatLine{std::string(speaker), std::string(line.substr(colon + 2))});
      lastWasChat = true;
    } else if (lastWasChat) {
      // With Bob as the user, the lines "Bob: two things" and "first: tea" become one message,
      // "two things first: tea", since "first" is no known speaker.
      prompt.chat.back().text += ' ';
      prompt.chat.back().text += line;
    } else {
      // Loose text after a memory, or before any chat line, becomes a memory entry of its own.
      prompt.memories.emplace_back(line);
    }
  }
}

void readStory(std::string_view story, EnginePrompt& prompt) {
  for (const std::string_view line : lines(story)) {
    if (!trim(line).empty()) prompt.story.emplace_back(trim(line));
  }
}

void readProfile(std::string_view text, EnginePrompt& prompt) {
  prompt.agentName = between(text, kSystemStart, kSettingOpen).value_or("");
  const std::size_t profileStart = text.find(kSettingOpen);
  // Without the setting marker profileStart is npos, this search fails, and traits, setting and
  // user name stay empty.
  const std::optional<std::string_view> profile = between(text, kSettingOpen, kProfileEnd, profileStart);
  if (profile) {
    // In "kind, shy,  a cook in Rome," the traits are "kind, shy" and the setting is "a cook in
    // Rome". Without the double space the whole profile counts as traits.
    const std::size_t traitsEnd = profile->find(kTraitsEnd);
    prompt.agentTraits = trim(profile->substr(0, traitsEnd));
    if (traitsEnd != std::string_view::npos) {
      const std::string_view rest = profile->substr(traitsEnd + kTraitsEnd.size());
      // The setting ends at the last comma of the rest; with no comma there, rfind gives npos and
      // the whole rest is kept.
      prompt.agentSetting = trim(rest.substr(0, rest.rfind(',')));
    }
    prompt.userName = between(text, kProfileEnd, kUserSettingOpen, profileStart).value_or("");
  }
}

bool readImportance(std::string_view text, EnginePrompt& prompt) {
  if (!text.starts_with(kImportanceStart)) return false;
  prompt.kind = PromptKind::importance;
  const std::size_t memory = text.find(kImportanceMemory);
  // Searched from the end, so a memory that itself holds the rating line is not cut short.
  const std::size_t end = text.rfind(kImportanceEnd);
  // Keeps the unsigned subtraction below from wrapping when the two markers come in the wrong
  // order. The kind stands even then, with userWords empty.
  if (memory != std::string_view::npos && end != std::string_view::npos && end >= memory + kImportanceMemory.size()) {
    prompt.userWords = text.substr(memory + kImportanceMemory.size(), end - memory - kImportanceMemory.size());
  }
  return true;
}

bool readMood(std::string_view text, EnginePrompt& prompt) {
  if (!text.starts_with(kMoodStart)) return false;
  prompt.kind = PromptKind::mood;
  const std::size_t end = text.rfind(kMoodEnd);
  // kMoodStart ends and kMoodEnd begins with three backticks, so in a text with a single run of
  // them the two overlap and `end` falls three characters short of the statement's start.
  if (end != std::string_view::npos && end >= kMoodStart.size()) {
    prompt.userWords = text.substr(kMoodStart.size(), end - kMoodStart.size());
  }
  return true;
}

bool readSummary(std::string_view text, EnginePrompt& prompt) {
  // The opening alone is not enough here: without the closing instruction the text is left to the
  // other readers.
  if (!text.starts_with(kSummaryStart) || text.find(kSummaryEnd) == std::string_view::npos) return false;
  prompt.kind = PromptKind::summary;
  prompt.wordLimit = kSummaryWordLimit;
  const std::string_view names = between(text, kSummaryStart, kSummaryNamesEnd).value_or("");
  // "Ann and Bob" gives Ann as the character and Bob as the user; the 5 below is the length of "
  // and ".
  const std::size_t separator = names.find(" and ");
  if (separator != std::string_view::npos) {
    prompt.agentName = names.substr(0, separator);
    prompt.userName = names.substr(separator + 5);
  }
  // Comes after the names, by which readBlock tells chat lines from memories.
  if (const auto block = between(text, kSummaryNamesEnd, kSummaryEnd)) readBlock(*block, prompt);
  return true;
}

bool readReflection(std::string_view text, EnginePrompt& prompt) {
  if (!text.starts_with(kReflectionStart)) return false;
  prompt.kind = PromptKind::reflection;
  prompt.wordLimit = kReflectionWordLimit;
  // These prompts have no profile, so the names come from the two numbered questions, again before
  // readBlock needs them.
  prompt.agentName = between(text, kReflectionAgent, kReflectionNameEnd).value_or("");
  prompt.userName = between(text, kReflectionUser, kReflectionNameEnd).value_or("");
  if (const auto story = between(text, kReflectionStory, kReflectionStoryEnd)) readStory(*story, prompt);
  if (const auto memories = between(text, kReflectionMemories, kReflectionMemoriesEnd)) readBlock(*memories, prompt);
  return true;
}

bool readDrama(std::string_view text, EnginePrompt& prompt) {
  // Found anywhere, since the profile stands before it. Story and memories are then searched from
  // here on, which keeps the profile's text out of them.
  const std::size_t start = text.find(kDramaStart);
  if (start == std::string_view::npos) return false;
  prompt.kind = PromptKind::drama;
  if (const auto story = between(text, kDramaStory, kDramaStoryEnd, start)) readStory(*story, prompt);
  if (const auto memories = between(text, kDramaMemories, kDramaMemoriesEnd, start)) readBlock(*memories, prompt);
  const std::size_t themeEnd = text.rfind(kDramaThemeEnd);
  if (themeEnd != std::string_view::npos) {
    const std::string_view request = text.substr(0, themeEnd);
    // The request is searched backwards from the theme's ending, so the nearest opening counts:
    // "please continue the story of Ann with lost letters as the theme in an engaging and unique
    // direction" gives "lost letters". Without a theme the ending is missing and storyTheme stays
    // empty.
    const std::string continueFor = "please continue the story of " + prompt.agentName + std::string(kDramaThemeOpen);
    const std::size_t themeStart = request.rfind(continueFor);
    if (themeStart != std::string_view::npos) prompt.storyTheme = trim(request.substr(themeStart + continueFor.size()));
  }
  const std::size_t limitEnd = text.rfind(kDramaLimitEnd);
  if (limitEnd != std::string_view::npos) {
    // Cutting the text at the limit's ending leaves out any like phrase after it; without a
    // readable number the default stays.
    prompt.wordLimit = numberAfter(text.substr(0, limitEnd + 1), kDramaLimit).value_or(prompt.wordLimit);
  }
  return true;
}

bool readGreeting(std::string_view text, EnginePrompt& prompt) {
  // The user's name is part of the search text, so a meeting with someone else does not match.
  if (text.find(std::string(kFirstMeeting) + prompt.userName + std::string(kFirstMeetingEnd)) != std::string_view::npos) {
    prompt.kind = PromptKind::firstGreeting;
    prompt.wordLimit = numberAfter(text, kFirstMeetingLimit).value_or(prompt.wordLimit);
    return true;
  }
  const std::size_t meets = text.find(std::string(kReturnMeets) + prompt.userName + " again.");
  if (meets == std::string_view::npos) return false;
  prompt.kind = PromptKind::returningGreeting;
  const std::string onDate = "As " + prompt.agentName + std::string(kReturnOn);
  // Looks back from the meeting phrase to the nearest "As Ann, on "; what lies between is the
  // date, with its own commas kept.
  if (const std::size_t on = text.rfind(onDate, meets); on != std::string_view::npos) {
    prompt.dateText = text.substr(on + onDate.size(), meets - on - onDate.size());
  }
  const std::size_t memories = text.find(kReturnMemories);
  if (memories != std::string_view::npos) {
    if (const auto block = between(text, kReturnBlockOpen, kReturnBlockEnd, memories)) readBlock(*block, prompt);
  }
  prompt.wordLimit = numberAfter(text, kAllWithin).value_or(prompt.wordLimit);
  return true;
}

bool readTurn(std::string_view text, EnginePrompt& prompt) {
  // The last such run starts the turn, as an earlier memory or message may hold one too.
  const std::size_t turnStart = text.rfind(kReplyTurnStart);
  if (turnStart == std::string_view::npos) return false;
  const std::string_view turn = text.substr(turnStart + kReplyTurnStart.size());
  if (turn.starts_with(kActionStart)) {
    // The period belongs to the marker, so "waves. As Ann, how would you react?" leaves "waves".
    const std::size_t end = turn.rfind(". As " + prompt.agentName + std::string(kActionEnd));
    if (end == std::string_view::npos) return false;
    prompt.kind = PromptKind::action;
    prompt.userWords = turn.substr(kActionStart.size(), end - kActionStart.size());
    prompt.wordLimit = kActionWordLimit;
  } else {
    const std::string said = "Now " + prompt.userName + std::string(kSaidOpen);
    const std::size_t saidEnd = turn.rfind(std::string(kSaidClose) + prompt.agentName + std::string(kSaidEnd));
    // The opening ends and the closing begins with a double quote, so a single quote could serve
    // as both; saidEnd would then be one less than said.size() and the length below would wrap.
    // Searching for the closing from the end keeps quotes inside the user's words.
    if (!turn.starts_with(said) || saidEnd == std::string_view::npos || saidEnd < said.size()) return false;
    prompt.kind = PromptKind::reply;
    prompt.userWords = turn.substr(said.size(), saidEnd - said.size());
    prompt.wordLimit = numberAfter(turn, kAllWithin).value_or(prompt.wordLimit);
  }
  // Stops before the ">", so the chat block needs no closing marker: it runs from its "<" to the
  // end of `head`.
  const std::string_view head = text.substr(0, turnStart);
  if (const auto memories = between(head, kReplyMemories, "```")) readBlock(*memories, prompt);
  const std::size_t chatOpen = head.find(kReplyChatOpen);
  if (chatOpen != std::string_view::npos) readBlock(head.substr(chatOpen + kReplyChatOpen.size()), prompt);
  return true;
}

}  // namespace

EnginePrompt readEnginePrompt(std::string_view text) {
  EnginePrompt prompt;
  // A reader that returns false has written nothing to `prompt`, which is what lets them be tried
  // in a chain.
  if (readImportance(text, prompt) || readMood(text, prompt) || readSummary(text, prompt) ||
      readReflection(text, prompt)) {
    return prompt;
  }
  if (text.starts_with(kSystemStart)) {
    readProfile(text, prompt);
    // The first reader to claim the text wins, so the drama opening outranks greeting and turn
    // markers in the same prompt.
    if (readDrama(text, prompt) || readGreeting(text, prompt) || readTurn(text, prompt)) return prompt;
  }
  // readProfile may have filled in names and traits before every reader declined; the reset drops
  // them, so a freeform prompt carries only its words.
  prompt = EnginePrompt{};
  prompt.userWords = trim(text);
  return prompt;
}

}  // namespace velmora::gateway
