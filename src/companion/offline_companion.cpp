/*
 * Answers a prompt by composing text from phrase pools. offlineCompanionAnswer builds one Scene
 * (parsed prompt, persona, slot values and a picker seeded with the prompt's hash) and hands it to
 * the function for the prompt's kind. In-character kinds fill a Parts, which inCharacter joins and
 * fits to the word limit; episodes, reflections and summaries assemble their own text. Phrases are
 * picked against the slots as they stand at that moment, so a function must set the topic, theme
 * or answer before it picks a phrase that may use it.
 */
#include "companion/offline_companion.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "companion/companion_answers.h"
#include "companion/companion_cues.h"
#include "companion/companion_persona.h"
#include "companion/companion_phrases.h"
#include "companion/companion_text.h"
#include "companion/engine_prompt.h"
#include "companion/text_hash.h"

namespace velmora::companion {

namespace {

// Choice slots: each independent choice salts the prompt's hash differently.
enum Slot : std::uint64_t {
  // Two picks that share a slot are tied to the same salt, so a new independent choice needs its
  // own entry. Add it at the end: one put in the middle renumbers those after it and can change
  // the answers to unchanged prompts.
  kOpening = 1, kClosing, kLead, kLeadStarter, kFlavour, kFlavourStarter, kFollowUp, kSoftener, kFlavourChance,
  kTrait, kPastime, kThought, kPlan, kEpisodeOpener, kEpisodeEvent, kEpisodeReaction, kEpisodeTie,
};

// Bounds answer1 and answer2 of a drama; answer3, the episode, follows the prompt's own word
// limit.
constexpr std::size_t kDramaSentenceWords = 30;
constexpr std::size_t kKeyEventWords = 30;
constexpr std::size_t kSummaryKeywords = 3;
// One reply in this many carries a line of the character's own life.
constexpr std::size_t kFlavourEvery = 3;

// The working state of one answer. Helpers take it by reference and some change `slots` or
// `starters`, so the order of their calls matters. sceneOf fills it by position, so a moved or
// added field must be matched there.
struct Scene {
  EnginePrompt prompt;
  CompanionPersona persona;
  PhraseSlots slots;
  PhrasePicker picker;
  Pool starters = Pool::livelyStarters;
};

// Full stops go from the end only, so callers can add their own without doubling it. The result is
// a view into `text` and must not outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '.')) text.remove_suffix(1);
  return text;
}

// A memory or story line without its leading "Date: ... AM/PM" part.
std::string_view withoutDate(std::string_view line) {
  if (!line.starts_with("Date: ")) return line;
  // npos is the largest value, so min gives the earlier marker, or the only one present, and npos
  // only when both are missing. "Date: Jan 6, 2024 at 8:00:00 AM, Likes tea" becomes "Likes tea".
  std::size_t marker = std::min(line.find("AM"), line.find("PM"));
  // Without a marker only the six characters of "Date: " are dropped.
  if (marker == std::string_view::npos) return line.substr(6);
  std::string_view rest = line.substr(marker + 2);
  while (!rest.empty() && (rest.front() == ',' || rest.front() == ' ')) rest.remove_prefix(1);
  return rest;
}

// The end mark itself is left out. Text with no end mark counts as one sentence, and text that
// begins with one gives an empty string, which the caller must handle.
std::string firstSentence(std::string_view text) {
  const std::size_t end = text.find_first_of(".!?");
  return std::string(trimmed(end == std::string_view::npos ? text : text.substr(0, end)));
}

// "Good morning" and the like for the hour of "Jan 6, 2024 at 8:00:00 AM".
std::string timeGreeting(std::string_view dateText) {
  const std::size_t at = dateText.rfind(" at ");
  // No time in the text leaves the greeting empty.
  if (at == std::string_view::npos) return {};
  int hour = 0;
  for (std::size_t i = at + 4; i < dateText.size() && dateText[i] >= '0' && dateText[i] <= '9'; ++i) {
    hour = hour * 10 + (dateText[i] - '0');
  }
  const bool afternoon = dateText.find("PM", at) != std::string_view::npos;
  // The modulo turns the 12 of a 12-hour clock into 0 before the afternoon is added: 12 AM gives
  // 0, 12 PM gives 12, 5 PM gives 17, which is already "Good evening".
  hour = hour % 12 + (afternoon ? 12 : 0);
  if (hour >= 5 && hour < 12) return "Good morning";
  if (hour >= 12 && hour < 17) return "Good afternoon";
  if (hour >= 17 && hour < 22) return "Good evening";
  return "Hey, night owl";
}

std::vector<std::string> names(const EnginePrompt& prompt) { return {prompt.agentName, prompt.userName}; }

// The newest thing the user said in the prompt's chat lines, or a notable
// word of the newest memory: what a returning character picks up on.
std::string lastTopic(const EnginePrompt& prompt) {
  // Newest line first, and a line without a topic is passed over, so a bare "ok" at the end need
  // not hide what was said before it.
  for (auto line = prompt.chat.rbegin(); line != prompt.chat.rend(); ++line) {
    if (line->speaker == prompt.userName) {
      if (std::string topic = topicOf(line->text); !topic.empty()) return topic;
    }
  }
  std::vector<std::string> memories;
  // Dates come off first so that a month or "Date" cannot be taken for a keyword; the two names
  // are handed over as words to leave aside.
  for (const std::string& memory : prompt.memories) memories.emplace_back(withoutDate(memory));
  const std::vector<std::string> keywords = keywordsOf(memories, 1, names(prompt));
  return keywords.empty() ? std::string() : keywords.front();
}

Scene sceneOf(std::string_view text) {
  // The whole prompt is hashed, not just the user's words, so the same words in a later prompt
  // with more chat lines can get a different answer.
  const std::uint64_t hash = textHash(text);
  Scene scene{readEnginePrompt(text), {}, {}, PhrasePicker(hash), Pool::livelyStarters};
  const EnginePrompt& prompt = scene.prompt;
  scene.persona = readPersona(prompt.agentName, prompt.agentTraits, prompt.agentSetting);
  const CompanionPersona& persona = scene.persona;
  // What the character said lately, and the story so far, are not said again.
  for (const ChatLine& line : prompt.chat) {
    // SYSTEM lines count as the character's own here. The user's lines are not registered, so
    // echoing them stays possible. This has to happen before the first phrase is picked.
    if (line.speaker == prompt.agentName || line.speaker == "SYSTEM") scene.picker.said(line.text);
  }
  for (const std::string& line : prompt.story) scene.picker.said(withoutDate(line));

  PhraseSlots& slots = scene.slots;
  slots.user = prompt.userName;
  slots.agent = prompt.agentName;
  slots.role = persona.role;
  slots.place = persona.place;
  // Comes from the user's words only; returningGreeting and drama replace it with lastTopic.
  slots.topic = topicOf(prompt.userWords);
  // The check keeps an empty list from being indexed; the slot then stays as it was built.
  if (!persona.traits.empty()) slots.trait = persona.traits[scene.picker.choose(persona.traits.size(), kTrait)];
  if (!persona.pastimes.empty()) {
    // A default choice: showPastime and the favourite answer overwrite it with the pastime the
    // user asked about.
    slots.interest = persona.pastimes[scene.picker.choose(persona.pastimes.size(), kPastime)].phrase;
  }
  return scene;
}

// "Oh, that's so you." — a clause of `pool` after a starter, or nothing.
std::string sentence(Scene& scene, Pool pool, std::uint64_t salt, std::uint64_t starterSalt) {
  const std::string clause = scene.picker.pick(phrases(pool), scene.slots, salt);
  // An empty result tells the caller that no clause of the pool could be used, which is what
  // answerFrom relies on to try its second pool.
  if (clause.empty()) return {};
  const Phrases starters = phrases(scene.starters);
  const std::string_view starter = starters[scene.picker.choose(starters.size(), starterSalt)];
  // A starter may be empty on purpose, or need a slot that has no value; either way the clause
  // stands alone and gets the capital itself.
  if (starter.empty() || !fits(starter, scene.slots)) return sentenceCase(clause);
  return sentenceCase(fill(starter, scene.slots) + " " + clause);
}

// An answer from `pool`, or from `plain` when the question gives it nothing
// to take up.
std::string answerFrom(Scene& scene, Pool pool, Pool plain = Pool::plainAnswers) {
  // Both attempts use the same salts, which is harmless because the second runs only when the
  // first gave nothing.
  std::string answer = sentence(scene, pool, kLead, kLeadStarter);
  return answer.empty() ? sentence(scene, plain, kLead, kLeadStarter) : answer;
}

std::string followUp(Scene& scene, Pool pool) {
  const std::string question = scene.picker.pick(phrases(pool), scene.slots, kFollowUp);
  // An empty question makes inCharacter drop the whole second half, closing gesture included.
  if (question.empty()) return {};
  const Phrases softeners = phrases(Pool::softeners);
  const std::string_view softener = softeners[scene.picker.choose(softeners.size(), kSoftener)];
  // After a softener the question continues the sentence and keeps its small letter; alone it
  // needs a capital.
  return softener.empty() ? capitalized(question) : std::string(softener) + " " + question;
}

std::string inQuotes(const std::string& spoken) { return "\"" + spoken + "\""; }

// The pieces of an in-character line before they are joined. toneParts fills it by position, so
// the field order matters there too.
struct Parts {
  Phrases openings;
  std::string spoken;
  std::string flavour;  // may be empty
  Phrases closings;
  std::string second;   // may be empty
};

// (gesture) "spoken flavour" (gesture) "second", shortened to the word limit
// by leaving out the flavour, then the second half.
std::string inCharacter(Scene& scene, Parts parts) {
  // Last resort when the chosen pool gave nothing, so that the quotes are not left empty.
  if (parts.spoken.empty()) parts.spoken = sentence(scene, Pool::statementClauses, kLead, kLeadStarter);
  const std::string opening = scene.picker.pick(parts.openings, scene.slots, kOpening);
  const std::string closing = scene.picker.pick(parts.closings, scene.slots, kClosing);
  const std::string first = parts.flavour.empty() ? parts.spoken : parts.spoken + " " + parts.flavour;
  const std::size_t limit = scene.prompt.wordLimit;
  // Tries the two-part line with the flavour, then without it. With a limit of 50, gestures of 4
  // words each, 12 spoken, 12 of flavour and 20 in the second half make 52, so the flavour goes
  // and the 40-word line is returned.
  for (const std::string& spoken : {first, parts.spoken}) {
    // With no second half there is no use for the closing gesture, so both two-part forms are
    // skipped.
    if (parts.second.empty()) break;
    const std::string full = opening + " " + inQuotes(spoken) + " " + closing + " " + inQuotes(parts.second);
    if (wordCount(full) <= limit) return full;
  }
  const std::string single = opening + " " + inQuotes(first);
  // The flavour gets another chance once the second half is gone. The shortest form is returned
  // without being counted, so a long gesture and sentence can pass the limit.
  return wordCount(single) <= limit ? single : opening + " " + inQuotes(parts.spoken);
}

// Now and then a line of the character's own life.
std::string flavour(Scene& scene) {
  // Picks one of three outcomes and speaks only on 0. The outcome depends on the prompt's hash, so
  // a given prompt either has its flavour line every time or not at all.
  if (scene.picker.choose(kFlavourEvery, kFlavourChance) != 0) return {};
  return sentence(scene, Pool::flavourClauses, kFlavour, kFlavourStarter);
}

Parts toneParts(Scene& scene, Situation situation) {
  return {openingGestures(scene.persona.tone, situation), {}, {}, closingGestures(scene.persona.tone, situation), {}};
}

// Asked to do, or asked about, one of the character's pastimes.
std::string showPastime(Scene& scene, const Pastime& pastime) {
  // Replaces the pastime sceneOf chose, so the phrases below speak of the one the user named. It
  // must come before the picks.
  scene.slots.interest = pastime.phrase;
  Parts parts = toneParts(scene, Situation::request);
  const Phrases lines = pastimeLines(pastime.stem);
  // A pastime with lines of its own brings its own gestures and gets a general pastime clause as
  // second half. One without them uses that clause as the main sentence and ends in a question
  // instead.
  if (!lines.empty()) {
    parts.openings = pastimeGestures(pastime.stem);
    parts.spoken = scene.picker.pick(lines, scene.slots, kLead);
  } else {
    parts.spoken = sentence(scene, Pool::pastimeClauses, kLead, kLeadStarter);
  }
  parts.second = lines.empty() ? followUp(scene, Pool::statementQuestions)
                               : sentence(scene, Pool::pastimeClauses, kFlavour, kFlavourStarter);
  return inCharacter(scene, std::move(parts));
}

// The answer sentence to a question, and the pool its follow-up comes from.
std::pair<std::string, Pool> answerTo(Scene& scene, QuestionKind kind) {
  const std::string& question = scene.prompt.userWords;
  PhraseSlots& slots = scene.slots;
  switch (kind) {
    case QuestionKind::arithmetic:
      // Empty when no sum can be read from the question; it is then treated as an open one.
      if (const auto result = arithmeticResult(question)) {
        slots.answer = *result;
        return {sentence(scene, Pool::arithmeticAnswers, kLead, kLeadStarter), Pool::answerQuestions};
      }
      break;
    case QuestionKind::favourite:
      if (const auto favourite = favouriteAskedFor(scene.persona, question)) {
        slots.thing = favourite->category;
        slots.answer = favourite->answer;
        std::string answer = sentence(scene, Pool::favouriteAnswers, kLead, kLeadStarter);
        // A favourite that is also a pastime gets a second sentence about it. It is picked under
        // the flavour's salt, which is free because questions carry no flavour.
        if (favourite->pastime) {
          slots.interest = favourite->pastime->phrase;
          answer += " " + capitalized(scene.picker.pick(phrases(Pool::favouritePastime), slots, kFlavour));
        }
        return {answer, Pool::favouriteQuestions};
      }
      break;
    case QuestionKind::doYouLike:
      slots.thing = slots.topic;
      return {answerFrom(scene, Pool::likesAnswers), Pool::answerQuestions};
    case QuestionKind::memory:
      // Looks for something in the prompt that fits the question. When nothing does, the answer
      // comes from the recallMissing pool rather than inventing a memory.
      if (const auto memory = recalled(scene.prompt, question)) {
        slots.answer = *memory;
        return {sentence(scene, Pool::recallAnswers, kLead, kLeadStarter), Pool::statementQuestions};
      }
      return {answerFrom(scene, Pool::recallMissing), Pool::answerQuestions};
    case QuestionKind::habit:
      return {answerFrom(scene, Pool::habitAnswers), Pool::answerQuestions};
    case QuestionKind::aboutYou:
      return {answerFrom(scene, Pool::aboutYouAnswers), Pool::greetingQuestions};
    case QuestionKind::howAreYou:
      return {sentence(scene, Pool::howAreYouAnswers, kLead, kLeadStarter), Pool::greetingQuestions};
    case QuestionKind::whatDoing:
      return {sentence(scene, Pool::whatDoingAnswers, kLead, kLeadStarter), Pool::greetingQuestions};
    case QuestionKind::why:
      return {sentence(scene, Pool::whyAnswers, kLead, kLeadStarter), Pool::answerQuestions};
    case QuestionKind::proposal:
      return {answerFrom(scene, Pool::proposalAnswers, Pool::proposalPlain), Pool::planQuestions};
    case QuestionKind::open:
      break;
  }
  return {answerFrom(scene, Pool::openAnswers), Pool::answerQuestions};
}

// The clauses and follow-up questions of each situation, in the order of
// Situation (questions and requests are answered on their own).
constexpr std::pair<Pool, Pool> kSituationPools[] = {
    {Pool::greetingClauses, Pool::greetingQuestions},   {Pool::openAnswers, Pool::answerQuestions},
    {Pool::sadnessClauses, Pool::sadnessQuestions},     {Pool::joyClauses, Pool::joyQuestions},
    {Pool::affectionClauses, Pool::affectionQuestions}, {Pool::farewellClauses, Pool::farewellQuestions},
    {Pool::storyOpeners, Pool::storyQuestions},         {Pool::requestClauses, Pool::statementQuestions},
    {Pool::statementClauses, Pool::statementQuestions}, {Pool::foreignClauses, Pool::foreignQuestions},
};

// The follow-up questions to something told, by when it happens.
Pool toldQuestions(std::string_view said) {
  switch (tenseOf(said)) {
    case Tense::past: return Pool::pastQuestions;
    case Tense::plan: return Pool::planQuestions;
    case Tense::present: break;
  }
  return Pool::statementQuestions;
}

// The starters that suit what the user said.
Pool startersFor(Situation situation) {
  switch (situation) {
    case Situation::sadness: return Pool::comfortStarters;
    case Situation::question:
    case Situation::farewell:
    case Situation::foreign: return Pool::calmStarters;
    default: return Pool::livelyStarters;
  }
}

// Lines of the character's own life fit small talk, not answers or worries.
bool welcomesFlavour(Situation situation) {
  return situation == Situation::statement || situation == Situation::greeting || situation == Situation::joy ||
         situation == Situation::affection || situation == Situation::farewell;
}

std::string reply(Scene& scene) {
  const std::string& said = scene.prompt.userWords;
  const Situation situation = situationOf(said);
  // Must be set before the first call to sentence, which reads it; otherwise a sad message would
  // be met with a lively starter.
  scene.starters = startersFor(situation);
  const std::vector<std::string> saidWords = lowerWords(said);
  const auto pastime = pastimeMentioned(scene.persona, saidWords);
  const bool aboutPastime = situation == Situation::request || situation == Situation::question ||
                            situation == Situation::statement;
  // A named pastime takes over only in requests, questions and statements, so a sad message that
  // mentions one is still answered as sad. Questions about a favourite stay with answerTo, which
  // knows the category asked for.
  if (pastime && aboutPastime && (situation != Situation::question || questionKindOf(said) != QuestionKind::favourite)) {
    return showPastime(scene, *pastime);
  }
  Parts parts = toneParts(scene, situation);
  // The enum value is the index, so a situation added or moved in Situation needs the same change
  // in kSituationPools. The question row goes unused below, as answerTo names its own pools; a
  // request without a known pastime does use its row.
  const auto [clauses, questions] = kSituationPools[static_cast<std::size_t>(situation)];
  if (situation == Situation::question) {
    auto [answer, followUps] = answerTo(scene, questionKindOf(said));
    parts.spoken = answer;
    parts.second = followUp(scene, followUps);
  } else if (situation == Situation::story) {
    // Built from an opener and an event without a starter, since the opener already does that
    // work. The starter's salt is therefore free for it.
    parts.spoken = capitalized(scene.picker.pick(phrases(clauses), scene.slots, kLeadStarter)) + " " +
                   scene.picker.pick(phrases(Pool::storyEvents), scene.slots, kLead);
    parts.second = followUp(scene, questions);
  } else {
    parts.spoken = sentence(scene, clauses, kLead, kLeadStarter);
    // Only statements are asked about by tense, so a plan gets a question about the plan; other
    // situations keep the question pool of their row.
    parts.second = followUp(scene, situation == Situation::statement ? toldQuestions(said) : questions);
  }
  if (welcomesFlavour(situation)) parts.flavour = flavour(scene);
  return inCharacter(scene, std::move(parts));
}

std::string reaction(Scene& scene) {
  const ActionKind kind = actionKindOf(scene.prompt.userWords);
  Parts parts = toneParts(scene, Situation::statement);
  // The tone supplies only the closing gesture; the opening one has to respond to what the user
  // did.
  parts.openings = actionGestures(kind);
  parts.spoken = scene.picker.pick(actionLines(kind), scene.slots, kLead);
  // These three get affectionate follow-ups; other actions get the general action questions.
  const bool tender = kind == ActionKind::embrace || kind == ActionKind::kiss || kind == ActionKind::rest;
  parts.second = followUp(scene, tender ? Pool::affectionQuestions : Pool::actionQuestions);
  parts.flavour = flavour(scene);
  return inCharacter(scene, std::move(parts));
}

std::string firstGreeting(Scene& scene) {
  Parts parts = toneParts(scene, Situation::greeting);
  parts.spoken = sentence(scene, Pool::firstMeetingClauses, kLead, kLeadStarter);
  parts.second = followUp(scene, Pool::firstMeetingQuestions);
  return inCharacter(scene, std::move(parts));
}

std::string returningGreeting(Scene& scene) {
  // Topic and time are set before the picks below, since returning phrases may use them. Either
  // can be empty.
  scene.slots.topic = lastTopic(scene.prompt);
  scene.slots.time = timeGreeting(scene.prompt.dateText);
  Parts parts = toneParts(scene, Situation::greeting);
  parts.spoken = sentence(scene, Pool::returningClauses, kLead, kLeadStarter);
  parts.second = followUp(scene, Pool::returningQuestions);
  parts.flavour = flavour(scene);
  return inCharacter(scene, std::move(parts));
}

std::string answers(const std::string& first, const std::string& second, const std::string& third) {
  const nlohmann::json object = {{"answer1", first}, {"answer2", second}, {"answer3", third}};
  // Compact output on one line, with non-ASCII characters kept as they are. The replace handler
  // turns invalid UTF-8 into U+FFFD; with the default handler dump would throw on it, and names
  // and memories come straight from the prompt.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A story episode of the character's own world: when, what happened (drawn
// from its place and pastimes, or the story's theme), how it took it, and
// what it has to do with the user; parts are left out from the end to stay
// within the word limit.
std::string episode(Scene& scene) {
  // Read from the slot, not the prompt, so drama must copy the theme there before it calls this.
  const bool themed = !scene.slots.theme.empty();
  const std::string opener = scene.picker.pick(phrases(Pool::episodeOpeners), scene.slots, kEpisodeOpener);
  std::string event =
      scene.picker.pick(phrases(themed ? Pool::themedEvents : Pool::episodeEvents), scene.slots, kEpisodeEvent);
  // The first pools may need a place, pastime or theme; the plain events take over when none of
  // their phrases can be used.
  if (event.empty()) event = scene.picker.pick(phrases(Pool::plainEvents), scene.slots, kEpisodeEvent);
  const std::string reaction = scene.picker.pick(phrases(Pool::episodeReactions), scene.slots, kEpisodeReaction);
  const std::string tie = scene.picker.pick(phrases(Pool::episodeTies), scene.slots, kEpisodeTie);
  const std::string happening = opener + " " + event + ".";
  // Longest first. With a limit of 50, a happening of 20 words, a reaction of 12 and a tie of 22
  // come to 54, so the tie is dropped and 32 words are returned.
  for (const std::string& text : {happening + " " + reaction + " " + tie, happening + " " + reaction, happening}) {
    if (wordCount(text) <= scene.prompt.wordLimit) return text;
  }
  // Reached when even the opener and event are too long: the opener goes, and the event is cut to
  // the limit.
  return limitWords(capitalized(event) + ".", scene.prompt.wordLimit);
}

std::string drama(Scene& scene) {
  scene.slots.topic = lastTopic(scene.prompt);
  scene.slots.theme = scene.prompt.storyTheme;
  const std::string thought = scene.picker.pick(phrases(Pool::dramaThoughts), scene.slots, kThought);
  const std::string plan = scene.picker.pick(phrases(Pool::dramaPlans), scene.slots, kPlan);
  // The episode is composed last but shares the topic and theme set above with the thought and the
  // plan.
  return answers(limitWords(thought, kDramaSentenceWords), limitWords(plan, kDramaSentenceWords), episode(scene));
}

std::string reflection(const Scene& scene) {
  const EnginePrompt& prompt = scene.prompt;
  std::string remembered;
  // One memory per line, without dates, so that qualitiesOf judges only what is remembered.
  for (const std::string& memory : prompt.memories) remembered += std::string(withoutDate(memory)) + "\n";
  const std::string topic = lastTopic(prompt);

  const std::string agent =
      prompt.agentName + " is attentive and affectionate, and cares about " + prompt.userName +
      (topic.empty() ? "; every conversation with them matters." : "; lately the two keep coming back to " + topic + ".");
  const std::string user = prompt.userName + " is " + qualitiesOf(remembered) +
                           (topic.empty() ? "." : ", and often talks about " + topic + ".");

  std::string event;
  // The first sentence of the first listed memory is the key event. "Date: Jan 6, 2024 at 8:00:00
  // AM, We adopted a cat. It sleeps all day." gives "We adopted a cat".
  if (!prompt.memories.empty()) event = firstSentence(withoutDate(prompt.memories.front()));
  // Story lines run oldest first, so the last one is the newest.
  if (event.empty() && !prompt.story.empty()) event = firstSentence(withoutDate(prompt.story.back()));
  // The fixed sentence also replaces an event in a script the companion does not speak, which must
  // not be quoted.
  if (event.empty() || hasForeignScript(event)) {
    event = prompt.agentName + " and " + prompt.userName + " started getting to know each other";
  }
  // firstSentence removed the end mark, so the full stop is added here, after the cut to the word
  // limit.
  return answers(agent, user, limitWords(capitalized(event), kKeyEventWords) + ".");
}

std::string summary(const Scene& scene) {
  const EnginePrompt& prompt = scene.prompt;
  std::vector<std::string> userLines;
  for (const ChatLine& line : prompt.chat) {
    // Only the user's lines decide the keywords and the mood, so the character's own phrases do
    // not colour the summary.
    if (line.speaker == prompt.userName) userLines.push_back(line.text);
  }
  const std::vector<std::string> keywords = keywordsOf(userLines, kSummaryKeywords, names(prompt));
  const std::string both = prompt.userName + " and " + prompt.agentName;
  std::string text;
  if (keywords.empty()) {
    text = both + " had a short, friendly chat.";
  } else {
    std::string list = keywords[0];
    // Commas between keywords and "and" before the last: three give "tea, rain and books", two
    // give "tea and rain", and a single one skips the loop.
    for (std::size_t i = 1; i < keywords.size(); ++i) list += (i + 1 == keywords.size() ? " and " : ", ") + keywords[i];
    text = both + " talked about " + list + ".";
  }
  std::string said;
  for (const std::string& line : userLines) said += line + "\n";
  // The mood is judged once over the user's lines joined together, not line by line. Situations
  // without a sentence of their own share the default.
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
  // The date is removed first so that the rating rests on the memory's own words.
  return std::to_string(importanceRating(withoutDate(scene.prompt.userWords)));
}

}  // namespace

std::string offlineCompanionAnswer(std::string_view text) {
  // A fresh Scene for each call; the functions below may change it freely because nothing is kept
  // for the next prompt.
  Scene scene = sceneOf(text);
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
  // Reached only if `kind` holds a value outside the enumerators. Leaving out a default case lets
  // compilers warn when a new kind is not handled.
  return reply(scene);
}

}  // namespace velmora::companion
