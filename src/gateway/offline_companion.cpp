/*
 * Builds one scripted answer from one prompt text. offlineCompanionAnswer turns the text into a
 * Scene, and the prompt's kind then selects the function that writes the answer. The in-character
 * kinds meet in inCharacter, which joins gestures and spoken lines; drama and reflection meet in
 * answers, which makes the JSON object. Phrases are picked by the scene's hash and a Slot value,
 * so no state is kept between calls. drama and the returning greeting replace the topic slot
 * before they pick, because their topic comes from the chat or the memories.
 */
#include "gateway/offline_companion.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "gateway/companion_cues.h"
#include "gateway/companion_phrases.h"
#include "gateway/companion_text.h"
#include "gateway/engine_prompt.h"
#include "gateway/text_hash.h"

namespace velmora::gateway {

namespace {

// Choice slots: each independent choice salts the prompt's hash differently.
enum Slot : std::uint64_t { kOpening = 1, kSpoken, kClosing, kFollowUp, kThought, kPlan, kEpisode };

// Caps the first two drama answers; the third, the episode, takes the prompt's own word limit.
constexpr std::size_t kDramaSentenceWords = 30;
// Caps the key event, which can be a whole memory when that has no end mark.
constexpr std::size_t kKeyEventWords = 30;
// A longer opening clause is not used as a role, and the role slot stays empty.
constexpr std::size_t kRoleWords = 12;
constexpr std::size_t kSummaryKeywords = 3;

// What the answer functions work from. The hash covers the whole prompt text, so a change anywhere
// in it can change the phrases picked.
struct Scene {
  EnginePrompt prompt;
  PhraseSlots slots;
  Tone tone;
  std::uint64_t hash;
};

// Drops spaces and newlines at both ends, but full stops at the end only. The result is a view
// into the caller's text and must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '.')) text.remove_suffix(1);
  return text;
}

// A memory or story line without its leading "Date: ... AM/PM" part.
std::string_view withoutDate(std::string_view line) {
  // Text without the label passes unchanged, so callers need not know whether a line carries a
  // date.
  if (!line.starts_with("Date: ")) return line;
  // npos is the largest value, so the minimum is the marker that was found, or the earlier of two.
  // In "Date: 3 May, 9:15 PM, we met" there is no AM, PM wins, and skipping it and the ", " leaves
  // "we met".
  std::size_t marker = std::min(line.find("AM"), line.find("PM"));
  // With no marker the end of the date is unknown, so just the six characters of the label go.
  if (marker == std::string_view::npos) return line.substr(6);
  std::string_view rest = line.substr(marker + 2);
  while (!rest.empty() && (rest.front() == ',' || rest.front() == ' ')) rest.remove_prefix(1);
  return rest;
}

// Takes the text before the first end mark, or all of it when there is none. Text that begins with
// an end mark gives an empty string, which reflection reads as no event.
std::string firstSentence(std::string_view text) {
  const std::size_t end = text.find_first_of(".!?");
  return std::string(trimmed(end == std::string_view::npos ? text : text.substr(0, end)));
}

// "The part-time intern at the store downstairs, often..." -> "the part-time
// intern at the store downstairs", when the setting opens with such a role.
std::string roleOf(std::string_view setting) {
  const std::string_view clause = trimmed(setting.substr(0, setting.find_first_of(",.;\n")));
  const bool role = clause.starts_with("The ") || clause.starts_with("A ") || clause.starts_with("An ");
  if (!role || wordCount(clause) > kRoleWords) return {};
  std::string text(clause);
  // The prefix test above leaves only T or A as the first letter, so the text is not empty and the
  // shift to lower case holds.
  text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// Tone and slots depend on the parsed prompt, so the scene starts with a gentle tone and empty
// slots and gets its real ones after readEnginePrompt has run.
Scene sceneOf(std::string_view text) {
  Scene scene{readEnginePrompt(text), {}, Tone::gentle, textHash(text)};
  const EnginePrompt& prompt = scene.prompt;
  scene.tone = toneOf(prompt.agentTraits, prompt.agentName);
  scene.slots.user = prompt.userName;
  scene.slots.agent = prompt.agentName;
  scene.slots.trait = firstTrait(prompt.agentTraits);
  scene.slots.role = roleOf(prompt.agentSetting);
  scene.slots.topic = topicOf(prompt.userWords);
  return scene;
}

std::vector<std::string> names(const EnginePrompt& prompt) { return {prompt.agentName, prompt.userName}; }

// The newest thing the user said in the prompt's chat lines, or a notable
// word of the newest memory: what a returning character picks up on.
std::string lastTopic(const EnginePrompt& prompt) {
  for (auto line = prompt.chat.rbegin(); line != prompt.chat.rend(); ++line) {
    if (line->speaker == prompt.userName) {
      // A user line that yields no topic is passed over and the search goes on to older ones; the
      // memories count only when no line gives a topic.
      if (std::string topic = topicOf(line->text); !topic.empty()) return topic;
    }
  }
  std::vector<std::string> memories;
  // Dates are cut first, so that their words do not compete as keywords.
  for (const std::string& memory : prompt.memories) memories.emplace_back(withoutDate(memory));
  const std::vector<std::string> keywords = keywordsOf(memories, 1, names(prompt));
  return keywords.empty() ? std::string() : keywords.front();
}

std::string quoted(const std::string& spoken) { return "\"" + capitalized(spoken) + "\""; }

// (gesture) "spoken" (gesture) "follow-up", shortened to the word limit.
std::string inCharacter(const Scene& scene, Phrases openings, Phrases closings, const Lines& lines) {
  const std::string opening = pickPhrase(openings, scene.slots, scene.hash, kOpening);
  const std::string spoken = pickPhrase(lines.spoken, scene.slots, scene.hash, kSpoken);
  const std::string closing = pickPhrase(closings, scene.slots, scene.hash, kClosing);
  const std::string followUp = pickPhrase(lines.followUps, scene.slots, scene.hash, kFollowUp);
  // The long form is built first because its word count decides: at or under the limit it is
  // returned, above it the closing gesture and the follow-up are dropped together.
  const std::string full = opening + " " + quoted(spoken) + " " + closing + " " + quoted(followUp);
  if (wordCount(full) <= scene.prompt.wordLimit) return full;
  return opening + " " + quoted(spoken);
}

// An opening the character speaks in its own tone, whatever the user said.
std::string inTone(const Scene& scene, const Lines& lines) {
  return inCharacter(scene, openingGestures(scene.tone, Situation::statement),
                     closingGestures(scene.tone, Situation::statement), lines);
}

std::string reply(const Scene& scene) {
  const Situation situation = situationOf(scene.prompt.userWords);
  return inCharacter(scene, openingGestures(scene.tone, situation), closingGestures(scene.tone, situation),
                     situationLines(situation));
}

// The opening gesture and the lines follow the kind of action, while the closing gesture follows
// the character's tone.
std::string reaction(const Scene& scene) {
  const ActionKind kind = actionKindOf(scene.prompt.userWords);
  return inCharacter(scene, actionGestures(kind), closingGestures(scene.tone, Situation::statement), actionLines(kind));
}

std::string firstGreeting(const Scene& scene) { return inTone(scene, firstMeetingLines()); }

// Takes the scene by value because it overwrites the topic, and the caller's scene is const.
std::string returningGreeting(Scene scene) {
  scene.slots.topic = lastTopic(scene.prompt);
  return inTone(scene, returningLines());
}

// The replace handler puts U+FFFD where a string holds invalid UTF-8; with the default handler
// dump would throw. The -1 keeps the object on one line.
std::string answers(const std::string& first, const std::string& second, const std::string& third) {
  const nlohmann::json object = {{"answer1", first}, {"answer2", second}, {"answer3", third}};
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string drama(Scene scene) {
  scene.slots.topic = lastTopic(scene.prompt);
  scene.slots.theme = scene.prompt.storyTheme;
  const bool themed = !scene.slots.theme.empty();
  return answers(limitWords(pickPhrase(dramaThoughts(), scene.slots, scene.hash, kThought), kDramaSentenceWords),
                 limitWords(pickPhrase(dramaPlans(), scene.slots, scene.hash, kPlan), kDramaSentenceWords),
                 limitWords(pickPhrase(dramaEpisodes(themed), scene.slots, scene.hash, kEpisode),
                            scene.prompt.wordLimit));
}

std::string reflection(const Scene& scene) {
  const EnginePrompt& prompt = scene.prompt;
  std::string remembered;
  // The newline keeps the last word of one memory apart from the first word of the next.
  for (const std::string& memory : prompt.memories) remembered += std::string(withoutDate(memory)) + "\n";
  const std::string topic = lastTopic(prompt);

  const std::string agent =
      prompt.agentName + " is attentive and affectionate, and cares about " + prompt.userName +
      (topic.empty() ? "; every conversation with them matters." : "; lately the two keep coming back to " + topic + ".");
  const std::string user = prompt.userName + " is " + qualitiesOf(remembered) +
                           (topic.empty() ? "." : ", and often talks about " + topic + ".");

  std::string event;
  // The key event is sought in order: the first memory, the last story line, then a fixed
  // sentence. Each later step runs only while event is empty, so a memory that yields no sentence
  // falls through as well.
  if (!prompt.memories.empty()) event = firstSentence(withoutDate(prompt.memories.front()));
  if (event.empty() && !prompt.story.empty()) event = firstSentence(withoutDate(prompt.story.back()));
  if (event.empty()) event = prompt.agentName + " and " + prompt.userName + " started getting to know each other";
  // firstSentence has cut off the end mark, so one is added after the word cap.
  return answers(agent, user, limitWords(capitalized(event), kKeyEventWords) + ".");
}

std::string summary(const Scene& scene) {
  const EnginePrompt& prompt = scene.prompt;
  std::vector<std::string> userLines;
  for (const ChatLine& line : prompt.chat) {
    // The character's own lines are left out: keywords and situation come from what the user said.
    if (line.speaker == prompt.userName) userLines.push_back(line.text);
  }
  const std::vector<std::string> keywords = keywordsOf(userLines, kSummaryKeywords, names(prompt));
  const std::string both = prompt.userName + " and " + prompt.agentName;
  std::string text;
  if (keywords.empty()) {
    text = both + " had a short, friendly chat.";
  } else {
    std::string list = keywords[0];
    // The last keyword is joined with "and", those before it with commas: three give "tea, rain
    // and music", two give "tea and rain".
    for (std::size_t i = 1; i < keywords.size(); ++i) list += (i + 1 == keywords.size() ? " and " : ", ") + keywords[i];
    text = both + " talked about " + list + ".";
  }
  std::string said;
  for (const std::string& line : userLines) said += line + "\n";
  // The situation is judged over all the user's lines together, so the summary gets one closing
  // sentence however long the chat was.
  switch (situationOf(said)) {
    case Situation::sadness: text += " " + prompt.userName + " was feeling down, and " + prompt.agentName + " comforted them."; break;
    case Situation::joy: text += " " + prompt.userName + " shared good news, and " + prompt.agentName + " was happy for them."; break;
    case Situation::affection: text += " " + prompt.userName + " and " + prompt.agentName + " grew closer."; break;
    case Situation::question: text += " " + prompt.userName + " asked " + prompt.agentName + " about it."; break;
    default: text += " " + prompt.agentName + " listened and asked for more."; break;
  }
  return limitWords(text, prompt.wordLimit);
}

std::string importance(const Scene& scene) {
  // A leading date is cut so that it has no part in the rating.
  return std::to_string(importanceRating(withoutDate(scene.prompt.userWords)));
}

}  // namespace

std::string offlineCompanionAnswer(std::string_view text) {
  const Scene scene = sceneOf(text);
  switch (scene.prompt.kind) {
    case PromptKind::reply: return reply(scene);
    case PromptKind::action: return reaction(scene);
    case PromptKind::firstGreeting: return firstGreeting(scene);
    case PromptKind::returningGreeting: return returningGreeting(scene);
    case PromptKind::drama: return drama(scene);
    case PromptKind::reflection: return reflection(scene);
    case PromptKind::summary: return summary(scene);
    case PromptKind::mood: return moodEmoji(scene.prompt.userWords);
    case PromptKind::importance: return importance(scene);
    case PromptKind::freeform: return reply(scene);
  }
  // Reached only by a kind that is none of the cases above; it is answered like a chat message.
  return reply(scene);
}

}  // namespace velmora::gateway
