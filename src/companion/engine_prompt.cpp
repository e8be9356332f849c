/*
 * Reads an engine prompt back into the fields of an EnginePrompt by finding the fixed texts of
 * prompt_texts around each value. readEnginePrompt() tries the readers in turn, and the first to
 * accept sets the kind and ends the search. Prompts that open with kPortrayOpen go through
 * readProfile() first, because later readers build their markers from the names it finds. Memory
 * and chat blocks go through readBlock(), which also needs the names to recognise speakers. Text
 * that no reader accepts comes back as plain user words in an otherwise default prompt.
 */
#include "companion/engine_prompt.h"

#include <charconv>
#include <initializer_list>
#include <optional>

#include "engine/prompt_texts.h"

namespace velmora::companion {

namespace {

namespace texts = engine::prompt_texts;

// The pieces, one after the other.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text += piece;
  return text;
}

// The text between `open` (searched from `from`) and the next `close`.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close,
                                        std::size_t from = 0) {
  // The search for `close` begins after `open`, and the first one found wins: with "[" and "]",
  // "a[b]c]" gives "b". Without either marker the result is nullopt, which differs from an empty
  // text between them. The view points into `text`.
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
  while (start <= text.size()) {
    // The last line has no line break, so npos becomes the end of the text and start then passes
    // it. An empty text, or a final line break, gives an empty line, which both callers skip.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    result.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return result;
}

// The number right after `marker` (its last occurrence), when there is one.
std::optional<std::size_t> numberAfter(std::string_view text, std::string_view marker) {
  const std::size_t at = text.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const char* begin = text.data() + at + marker.size();
  std::size_t value = 0;
  // Digits must follow the marker directly, since from_chars skips no spaces. It stops at the
  // first other character, so "60 words" gives 60; no digits or an overflow gives nullopt, and
  // callers keep the limit they had.
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end == begin) return std::nullopt;
  return value;
}

// Lines of a memory-and-chat block: memory texts begin with "Date: ", chat
// lines with a speaker's name and ": "; a line that is neither continues the
// line before it (a message may hold line breaks).
void readBlock(std::string_view block, EnginePrompt& prompt) {
  // True only after a line was added to prompt.chat in this call, which makes chat.back() valid
  // below. It starts as false, so a block never continues a message of an earlier block.
  bool lastWasChat = false;
  for (const std::string_view raw : lines(block)) {
    const std::string_view line = trim(raw);
    if (line.empty()) continue;
    // Tested before the speaker, so a dated line is a memory even if a speaker has the name
    // "Date".
    if (line.starts_with("Date: ")) {
      prompt.memories.emplace_back(line);
      lastWasChat = false;
      continue;
    }
    // Only the first ": " separates, so later ones stay in the message: "SYSTEM: note: rain" has
    // the text "note: rain".
    const std::size_t colon = line.find(": ");
    const std::string_view speaker = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
    // The names must be set before this runs. The test for an empty speaker keeps a line that
    // begins with ": " from matching a name not yet filled in. An unknown speaker opens no chat
    // line, so such a line inside a message stays part of it.
    const bool known = !speaker.empty() &&
                       (speaker == prompt.agentName || speaker == prompt.userName || speaker == "SYSTEM");
    if (known) {
      prompt.chat.push_back(ChatLine{std::string(speaker), std::string(line.substr(colon + 2))});
      lastWasChat = true;
    } else if (lastWasChat) {
      // The line break of the original message becomes one space.
      prompt.chat.back().text += ' ';
      prompt.chat.back().text += line;
    } else {
      // With no chat line before it, an undated line is stored as a memory of its own and not
      // joined to the previous one.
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
  // Expects the agent's name, the traits, the setting and the user's name in that order, each
  // ended by its own marker.
  prompt.agentName = between(text, texts::kPortrayOpen, texts::kSettingOpen).value_or("");
  const std::size_t profileStart = text.find(texts::kSettingOpen);
  // Starting at profileStart skips marker texts that stand earlier. If kSettingOpen is absent,
  // profileStart is npos, nothing is found and the user's name stays unset.
  const std::optional<std::string_view> profile = between(text, texts::kSettingOpen, texts::kProfileEnd, profileStart);
  if (profile) {
    const std::size_t traitsEnd = profile->find(texts::kTraitsEnd);
    // Without kTraitsEnd the whole profile counts as traits and the setting is left alone.
    prompt.agentTraits = trim(profile->substr(0, traitsEnd));
    if (traitsEnd != std::string_view::npos) {
      const std::string_view rest = profile->substr(traitsEnd + texts::kTraitsEnd.size());
      // Cuts at the last comma, so commas within the setting survive; without one the whole rest
      // is taken.
      prompt.agentSetting = trim(rest.substr(0, rest.rfind(',')));
    }
    prompt.userName = between(text, texts::kProfileEnd, texts::kUserSettingOpen, profileStart).value_or("");
  }
}

bool readImportance(std::string_view text, EnginePrompt& prompt) {
  // The opening alone decides the kind. The reader returns true even when the inner markers are
  // absent, and userWords then stays as it was.
  if (!text.starts_with(texts::kImportanceOpen)) return false;
  prompt.kind = PromptKind::importance;
  const std::size_t memory = text.find(texts::kImportanceMemory);
  // The last rating text closes the memory, so a memory that contains the same words is not cut
  // short.
  const std::size_t end = text.rfind(texts::kImportanceRating);
  if (memory != std::string_view::npos && end != std::string_view::npos &&
      end >= memory + texts::kImportanceMemory.size()) {
    prompt.userWords =
        text.substr(memory + texts::kImportanceMemory.size(), end - memory - texts::kImportanceMemory.size());
  }
  return true;
}

bool readMood(std::string_view text, EnginePrompt& prompt) {
  if (!text.starts_with(texts::kMoodOpen)) return false;
  prompt.kind = PromptKind::mood;
  // Searches from the back for the same reason as in readImportance(). The comparison below also
  // keeps the unsigned length from wrapping when the closing text lies inside the opening.
  const std::size_t end = text.rfind(texts::kMoodClose);
  if (end != std::string_view::npos && end >= texts::kMoodOpen.size()) {
    prompt.userWords = text.substr(texts::kMoodOpen.size(), end - texts::kMoodOpen.size());
  }
  return true;
}

bool readSummary(std::string_view text, EnginePrompt& prompt) {
  // Both markers are checked before the prompt is touched, so a refusal leaves it clean for the
  // next reader.
  if (!text.starts_with(texts::kSummaryOpen) || text.find(texts::kSummaryChatClose) == std::string_view::npos) {
    return false;
  }
  prompt.kind = PromptKind::summary;
  prompt.wordLimit = texts::kSummaryWordLimit;
  const std::string_view names = between(text, texts::kSummaryOpen, texts::kSummaryChatOpen).value_or("");
  // Without the joining text neither name is set, and readBlock() then recognises only "SYSTEM" as
  // a speaker.
  const std::size_t separator = names.find(texts::kSummaryNamesJoin);
  if (separator != std::string_view::npos) {
    prompt.agentName = names.substr(0, separator);
    prompt.userName = names.substr(separator + texts::kSummaryNamesJoin.size());
  }
  // Must follow the names, which readBlock() compares with the speakers.
  if (const auto block = between(text, texts::kSummaryChatOpen, texts::kSummaryChatClose)) readBlock(*block, prompt);
  return true;
}

bool readReflection(std::string_view text, EnginePrompt& prompt) {
  if (!text.starts_with(texts::kReflectionOpen)) return false;
  prompt.kind = PromptKind::reflection;
  prompt.wordLimit = texts::kReflectionWordLimit;
  // "1.In less than 100 words, how would would you summarize " name, and "2." likewise.
  static const std::string agentQuestion =
      joined({texts::kReflectionAgentNumber, texts::kReflectionQuestionLimit, texts::kReflectionQuestion});
  // Static, so these markers are built once, on first use, and not for each prompt.
  static const std::string userQuestion =
      joined({texts::kReflectionUserNumber, texts::kReflectionQuestionLimit, texts::kReflectionQuestion});
  // Includes the start of the first question, so the closing text alone inside a memory does not
  // end the block.
  static const std::string conversationsClose =
      joined({texts::kReflectionConversationsClose, texts::kReflectionAgentNumber, texts::kReflectionQuestionLimit});
  prompt.agentName = between(text, agentQuestion, texts::kReflectionQuestionClose).value_or("");
  prompt.userName = between(text, userQuestion, texts::kReflectionQuestionClose).value_or("");
  if (const auto story = between(text, texts::kPastStoryOpen, texts::kReflectionStoryClose)) readStory(*story, prompt);
  // Read after both names, since a line of this block may begin with a speaker.
  if (const auto memories = between(text, texts::kReflectionConversationsOpen, conversationsClose)) {
    readBlock(*memories, prompt);
  }
  return true;
}

bool readDrama(std::string_view text, EnginePrompt& prompt) {
  // Found anywhere in the text, not just at its start, because the profile comes first. The later
  // searches begin here, so the profile can't supply their opening markers.
  const std::size_t start = text.find(texts::kDramaOpen);
  if (start == std::string_view::npos) return false;
  prompt.kind = PromptKind::drama;
  if (const auto story = between(text, texts::kPastStoryOpen, texts::kDramaStoryClose, start)) {
    readStory(*story, prompt);
  }
  if (const auto memories = between(text, texts::kDramaMemoriesOpen, texts::kDramaMemoriesClose, start)) {
    readBlock(*memories, prompt);
  }
  const std::size_t themeEnd = text.rfind(texts::kDramaThemeClose);
  if (themeEnd != std::string_view::npos) {
    // Cutting at the last closing text and then searching backwards picks the final request, even
    // if the story holds the same wording earlier.
    const std::string_view request = text.substr(0, themeEnd);
    // Contains the agent's name, so readProfile() must have run.
    const std::string continueFor = joined({texts::kDramaContinue, prompt.agentName, texts::kDramaThemeOpen});
    const std::size_t themeStart = request.rfind(continueFor);
    if (themeStart != std::string_view::npos) prompt.storyTheme = trim(request.substr(themeStart + continueFor.size()));
  }
  const std::size_t limitEnd = text.rfind(texts::kDramaLimitClose);
  if (limitEnd != std::string_view::npos) {
    // The cut makes numberAfter() look at the last limit marker before the closing text, not at
    // one further on.
    prompt.wordLimit = numberAfter(text.substr(0, limitEnd + 1), texts::kDramaLimitOpen).value_or(prompt.wordLimit);
  }
  return true;
}

bool readGreeting(std::string_view text, EnginePrompt& prompt) {
  // The user's name is part of the marker, so readProfile() must have run. A first meeting is
  // tested before a return and needs no memories or date.
  if (text.find(joined({texts::kFirstMeetingOpen, prompt.userName, texts::kFirstMeetingClose})) !=
      std::string_view::npos) {
    prompt.kind = PromptKind::firstGreeting;
    prompt.wordLimit = numberAfter(text, texts::kFirstMeetingLimit).value_or(prompt.wordLimit);
    return true;
  }
  const std::size_t meets = text.find(joined({texts::kReturnMeets, prompt.userName, texts::kReturnAgain}));
  // Nothing has been written yet, so readTurn() gets the prompt as readProfile() left it.
  if (meets == std::string_view::npos) return false;
  prompt.kind = PromptKind::returningGreeting;
  const std::string onDate = joined({texts::kReturnAs, prompt.agentName, texts::kReturnOn});
  // Looks backwards from the meeting text for the nearest marker; the date is what lies between
  // the two.
  if (const std::size_t on = text.rfind(onDate, meets); on != std::string_view::npos) {
    prompt.dateText = text.substr(on + onDate.size(), meets - on - onDate.size());
  }
  const std::size_t memories = text.find(texts::kReturnMemoriesOpen);
  if (memories != std::string_view::npos) {
    // Joined with the text that follows the block, so the block's closing mark alone doesn't end
    // it.
    static const std::string blockClose = joined({texts::kReturnBlockClose, texts::kReturnAs});
    if (const auto block = between(text, texts::kReturnBlockOpen, blockClose, memories)) readBlock(*block, prompt);
  }
  prompt.wordLimit = numberAfter(text, texts::kAllWithin).value_or(prompt.wordLimit);
  return true;
}

bool readTurn(std::string_view text, EnginePrompt& prompt) {
  // The last opening is the current turn; an earlier one may stand in the chat.
  const std::size_t turnStart = text.rfind(texts::kReplyTurnOpen);
  if (turnStart == std::string_view::npos) return false;
  const std::string_view turn = text.substr(turnStart + texts::kReplyTurnOpen.size());
  if (turn.starts_with(texts::kActionOpen)) {
    // The last closing question counts, so the user's action may contain the same text. Without
    // one the prompt is refused before the kind is set.
    const std::size_t end = turn.rfind(joined({texts::kActionAs, prompt.agentName, texts::kActionQuestion}));
    if (end == std::string_view::npos) return false;
    prompt.kind = PromptKind::action;
    prompt.userWords = turn.substr(texts::kActionOpen.size(), end - texts::kActionOpen.size());
    prompt.wordLimit = texts::kActionWordLimit;
  } else {
    const std::string said = joined({texts::kSaidNow, prompt.userName, texts::kSaidOpen});
    const std::size_t saidEnd = turn.rfind(joined({texts::kSaidClose, prompt.agentName, texts::kSaidQuestion}));
    // The size check rejects a closing text that begins inside the opening, where the length below
    // would wrap.
    if (!turn.starts_with(said) || saidEnd == std::string_view::npos || saidEnd < said.size()) return false;
    prompt.kind = PromptKind::reply;
    prompt.userWords = turn.substr(said.size(), saidEnd - said.size());
    // Only the turn is searched, so a limit named in the memories or the chat has no effect.
    prompt.wordLimit = numberAfter(turn, texts::kAllWithin).value_or(prompt.wordLimit);
  }
  // Everything before the turn. Reading the blocks from here keeps the current words out of the
  // memories and the chat.
  const std::string_view head = text.substr(0, turnStart);
  if (const auto memories = between(head, texts::kReplyMemoriesOpen, texts::kTicks)) readBlock(*memories, prompt);
  const std::size_t chatOpen = head.find(texts::kReplyChatOpen);
  // The chat has no closing marker of its own and runs up to the turn.
  if (chatOpen != std::string_view::npos) readBlock(head.substr(chatOpen + texts::kReplyChatOpen.size()), prompt);
  return true;
}

}  // namespace

EnginePrompt readEnginePrompt(std::string_view text) {
  EnginePrompt prompt;
  // These four know their prompts by the opening text and need no profile. Each returns false
  // before it writes anything, so they can share one prompt.
  if (readImportance(text, prompt) || readMood(text, prompt) || readSummary(text, prompt) ||
      readReflection(text, prompt)) {
    return prompt;
  }
  if (text.starts_with(texts::kPortrayOpen)) {
    readProfile(text, prompt);
    // The order matters: readProfile() supplies the names, and the first reader that returns true
    // stops the chain.
    if (readDrama(text, prompt) || readGreeting(text, prompt) || readTurn(text, prompt)) return prompt;
  }
  // Drops the names and traits that readProfile() may have filled before all three readers
  // refused.
  prompt = EnginePrompt{};
  prompt.userWords = trim(text);
  return prompt;
}

}  // namespace velmora::companion
