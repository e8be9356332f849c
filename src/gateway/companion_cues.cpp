/*
 * Classifies short texts by counting cue words: a tone, a situation, an action kind, a mood emoji,
 * an importance rating or a phrase of qualities. Each public function splits its text with
 * lowerWords and scores the words with cueCount against constant tables. Some let the highest
 * count win, with ties going to the earlier entry; others take the first list with a hit, so there
 * the order of the checks is a priority. Each has a fallback for text without a hit. The functions
 * share nothing but the constant tables.
 */
#include "gateway/companion_cues.h"

#include <algorithm>
#include <span>
#include <vector>

#include "gateway/companion_text.h"
#include "gateway/text_hash.h"

namespace velmora::gateway {

namespace {

using Cues = std::span<const std::string_view>;

// The four tone lists compete by count in toneOf, so a cue added to one of them can pull a
// character away from another tone.
constexpr std::string_view kBrightCues[] = {"cheer*", "playful", "energetic", "lively", "bubbly", "vitality",
                                            "adorable", "fun", "silly", "optimistic", "sunny", "enthusiastic",
                                            "happy", "spirited", "goofy"};
constexpr std::string_view kGentleCues[] = {"kind*", "gentle", "caring", "warm*", "sweet", "calm", "patient",
                                            "soft*", "thoughtful", "loving", "nurturing", "elegant", "graceful",
                                            "mature", "wise", "empathetic"};
constexpr std::string_view kBoldCues[] = {"confident", "bold", "sarcastic", "teasing", "witty", "proud",
                                          "cool", "mysterious", "cold", "tough", "rebellious", "flirt*",
                                          "sassy", "dominant", "arrogant", "fierce", "cynical"};
constexpr std::string_view kShyCues[] = {"shy", "quiet", "timid", "introvert*", "reserved", "nervous",
                                         "awkward", "bookish", "clumsy", "anxious", "gentle-hearted"};

// The situation lists are not weighed against each other: situationOf tries them in turn, and a
// single hit here outranks any number of hits in the later ones.
constexpr std::string_view kAffectionCues[] = {"love you", "like you", "miss you", "adore you", "hug", "hugs",
                                               "kiss*", "cute", "beautiful", "pretty", "handsome", "darling",
                                               "sweetheart", "crush", "marry me", "you're sweet"};
constexpr std::string_view kSadnessCues[] = {"sad", "tired", "lonely", "alone", "upset", "depress*", "stress*",
                                             "anxious", "worried", "worry", "cry*", "exhausted", "hurt*",
                                             "awful", "terrible", "sick", "failed", "fail", "lost", "broke up",
                                             "bad day", "miserable", "scared", "afraid", "angry", "hate"};
constexpr std::string_view kJoyCues[] = {"happy", "excited", "awesome", "good news", "glad", "amazing",
                                         "fantastic", "passed", "won", "promot*", "great news", "wonderful",
                                         "celebrat*", "finally", "yay", "accepted", "love it"};
constexpr std::string_view kGreetingCues[] = {"hi", "hello", "hey", "hiya", "howdy", "good morning",
                                              "good evening", "good afternoon", "morning", "greetings", "yo"};
constexpr std::string_view kFarewellCues[] = {"bye", "goodbye", "good night", "goodnight", "see you", "gotta go",
                                              "have to go", "going to bed", "see ya", "later"};
constexpr std::string_view kStoryCues[] = {"story", "stories", "about yourself", "about you", "your day",
                                           "what happened", "tell me something"};
// Compared by plain equality with the first word alone, so each entry must be a single word in the
// form lowerWords gives, and a trailing star would have no meaning here.
constexpr std::string_view kQuestionStarts[] = {"what", "why", "how", "when", "where", "who", "which", "do",
                                                "does", "did", "are", "is", "can", "could", "would", "will",
                                                "should", "have", "may"};

// Action lists for actionKindOf. Which of them wins when several have a hit is set by the order of
// its `kinds` array, not by the order of declaration here.
constexpr std::string_view kEmbraceCues[] = {"hug*", "hold*", "cuddl*", "embrac*", "wrap*", "snuggl*"};
constexpr std::string_view kKissCues[] = {"kiss*", "smooch*"};
constexpr std::string_view kGiftCues[] = {"give*", "gave", "hand*", "bring*", "brought", "offer*", "gift*",
                                          "present*", "flower*", "coffee", "tea", "chocolate*", "cake",
                                          "letter", "rose*"};
constexpr std::string_view kWaveCues[] = {"wave*", "waving", "nod*", "smile*", "smiling", "wink*", "greet*",
                                          "bow*"};
constexpr std::string_view kTeaseCues[] = {"poke*", "tickl*", "pat*", "pinch*", "boop*", "nudg*", "bump*",
                                           "ruffl*", "tease*", "teasing", "splash*"};
constexpr std::string_view kLeaveCues[] = {"leave*", "leaving", "walk* away", "turn* away", "exit*", "run* off",
                                           "goes", "go home", "storm* off"};
constexpr std::string_view kRestCues[] = {"sit*", "sat", "lie*", "lay*", "sleep*", "yawn*", "lean*", "rest*",
                                          "nap*", "relax*"};

// The cues are a span over one of the arrays below, not a copy, so each array must live as long as
// the table; being namespace constants, they do.
struct EmojiCue {
  std::string_view emoji;
  Cues cues;
};
constexpr std::string_view kLaughCues[] = {"laugh*", "haha*", "giggl*", "lol", "funny", "joke*", "grin*",
                                           "chuckl*"};
constexpr std::string_view kLoveCues[] = {"love*", "heart*", "kiss*", "adore*", "darling", "sweetheart", "hug*",
                                          "cuddl*"};
constexpr std::string_view kBlushCues[] = {"blush*", "shy", "fidget*", "embarrass*", "flustered"};
constexpr std::string_view kSadCues[] = {"sad*", "sorry", "cry*", "tear*", "miss", "lonely", "hurt*",
                                         "sigh*", "alone"};
constexpr std::string_view kAngryCues[] = {"angry", "mad", "furious", "annoy*", "hmph", "glare*", "scowl*"};
constexpr std::string_view kSurpriseCues[] = {"wow", "surpris*", "gasp*", "whoa", "unexpected", "what", "shock*"};
constexpr std::string_view kThinkCues[] = {"think*", "hmm*", "wonder*", "curious", "question", "maybe",
                                           "ponder*"};
constexpr std::string_view kSleepyCues[] = {"sleep*", "tired", "yawn*", "rest", "nap*", "exhausted"};
constexpr std::string_view kExcitedCues[] = {"excit*", "yay", "celebrat*", "amazing", "can't wait", "bounc*",
                                             "proud", "spark*"};
constexpr std::string_view kWinkCues[] = {"wink*", "smirk*", "teas*", "trouble", "flirt*"};

// The order breaks ties in moodEmoji: one hit in kSadCues and one in kSleepyCues give 😢, because
// it stands before 😴.
const EmojiCue kEmojiCues[] = {
    {"😄", kLaughCues}, {"🥰", kLoveCues},     {"😊", kBlushCues},   {"😢", kSadCues},      {"😠", kAngryCues},
    {"😮", kSurpriseCues}, {"🤔", kThinkCues}, {"😴", kSleepyCues}, {"🤩", kExcitedCues}, {"😉", kWinkCues},
};
constexpr std::string_view kCalmEmoji = "🙂";

struct RatingCue {
  int rating;
  Cues cues;
};
constexpr std::string_view kLifeChangingCues[] = {
    "died", "dies", "death", "dead", "passed away", "funeral", "broke up", "break up", "breakup", "divorc*",
    "pregnant", "married", "marry", "engaged", "proposal", "proposed", "accident", "hospital", "cancer", "fired",
    "laid off", "accepted", "graduat*", "new job", "promot*", "moved", "moving", "born", "diagnos*"};
constexpr std::string_view kSignificantCues[] = {
    "love*", "confess*", "kiss*", "first date", "secret*", "fight", "fought", "argu*", "promise*", "exam*",
    "interview*", "birthday", "trip", "travel*", "sick", "lost", "won", "afraid", "scared", "dream*", "crying",
    "cried", "surprise*"};
constexpr std::string_view kEverydayCues[] = {"work*", "school", "class*", "family", "friend*", "plan*", "weekend",
                                              "movie*", "game*", "dinner", "lunch", "worried", "tired", "sad",
                                              "happy", "song*", "book*", "cook*", "shopping"};
constexpr std::string_view kMundaneCues[] = {"hello", "hi", "hey", "weather", "greet*", "small talk",
                                             "chatted", "good morning", "good night"};
// Must run from the highest rating down, since importanceRating stops at the first row with a hit.
// A memory with hits in both kLifeChangingCues and kEverydayCues is rated 9, not 4.
const RatingCue kRatingCues[] = {{9, kLifeChangingCues}, {7, kSignificantCues}, {4, kEverydayCues},
                                 {2, kMundaneCues}};
// Lies between the mundane 2 and the everyday 4, so a memory without any cue still ranks above
// small talk.
constexpr int kUncuedRating = 3;
constexpr int kEmptyMemoryRating = 1;

struct QualityCue {
  std::string_view quality;
  Cues cues;
};
constexpr std::string_view kWarmCues[] = {"love*", "hug*", "care*", "caring", "sweet", "kind*", "thank*",
                                          "gift*", "miss*"};
constexpr std::string_view kCuriousCues[] = {"ask*", "question*", "wonder*", "curious", "why", "how", "learn*"};
constexpr std::string_view kHardWorkingCues[] = {"work*", "job", "exam*", "study*", "studied", "project*",
                                                 "deadline*", "tired", "busy"};
constexpr std::string_view kPlayfulCues[] = {"laugh*", "joke*", "game*", "fun", "teas*", "play*", "silly"};
constexpr std::string_view kSensitiveCues[] = {"sad", "lonely", "worried", "cry*", "afraid", "scared", "hurt*",
                                               "upset", "stress*"};
constexpr std::string_view kCheerfulCues[] = {"happy", "excited", "glad", "celebrat*", "great", "amazing", "yay"};
// The order decides between qualities with equal counts, and the names are written into the result
// as they stand here.
const QualityCue kQualityCues[] = {
    {"warm-hearted", kWarmCues},     {"curious", kCuriousCues},       {"hard-working", kHardWorkingCues},
    {"playful", kPlayfulCues},       {"sensitive", kSensitiveCues},   {"cheerful", kCheerfulCues},
};
// Has the same "x and y" shape as a result built from two qualities, so callers can use both
// alike.
constexpr std::string_view kDefaultQualities = "friendly and open";

// Needs the raw text for the closing mark and the split words for the opening one. "you cook?"
// passes by its mark and "do you cook" by its first word, while "ok? fine" passes by neither.
bool isQuestion(std::string_view text, const std::vector<std::string>& words) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n')) trimmed.remove_suffix(1);
  if (trimmed.ends_with('?')) return true;
  // A text without words has no front() to read.
  if (words.empty()) return false;
  for (const std::string_view start : kQuestionStarts) {
    if (words.front() == start) return true;
  }
  return false;
}

}  // namespace

Tone toneOf(std::string_view traits, std::string_view agentName) {
  const std::vector<std::string> words = lowerWords(traits);
  // The order matters twice: it breaks ties between counts, and it maps the name's hash to a tone
  // in the fallback. Reordering or adding entries would change the tone of characters whose traits
  // hold no cue.
  const std::pair<Tone, Cues> tones[] = {
      {Tone::bright, kBrightCues}, {Tone::gentle, kGentleCues}, {Tone::bold, kBoldCues}, {Tone::shy, kShyCues}};
  Tone best = Tone::bright;
  int bestCount = 0;
  for (const auto& [tone, cues] : tones) {
    const int count = cueCount(words, cues);
    // Strictly greater, so on equal counts the earlier tone stays; counts of 2 for gentle and 2
    // for shy give gentle.
    if (count > bestCount) {
      best = tone;
      bestCount = count;
    }
  }
  if (bestCount > 0) return best;
  // Without any cue the name alone picks the tone, so different characters can still differ. The
  // remainder is always a valid index: a hash of 10 gives 10 % 4 = 2, which is bold.
  return tones[textHash(agentName) % std::size(tones)].first;
}

// Tries the situations from the most emotional to the plainest and returns at the first hit.
// "happy but tired" is sadness, because "tired" is looked for before "happy".
Situation situationOf(std::string_view userWords) {
  const std::vector<std::string> words = lowerWords(userWords);
  if (cueCount(words, kAffectionCues) > 0) return Situation::affection;
  if (cueCount(words, kSadnessCues) > 0) return Situation::sadness;
  if (cueCount(words, kJoyCues) > 0) return Situation::joy;
  if (cueCount(words, kFarewellCues) > 0) return Situation::farewell;
  if (cueCount(words, kStoryCues) > 0) return Situation::story;
  // The empty check must come first, since first(1) requires at least one word. Only the opening
  // word is compared, and the text may have at most four words: "hey how are you?" is a greeting,
  // but "hey how are you doing today?" goes on and becomes a question by its mark.
  if (!words.empty() && cueCount(std::span(words).first(1), kGreetingCues) > 0 && words.size() <= 4) {
    return Situation::greeting;
  }
  if (isQuestion(userWords, words)) return Situation::question;
  return Situation::statement;
}

ActionKind actionKindOf(std::string_view action) {
  const std::vector<std::string> words = lowerWords(action);
  // The order is the priority. An action that hits both kKissCues and kEmbraceCues is a kiss, and
  // wave comes last, so a smile that goes with a gift counts as the gift.
  const std::pair<ActionKind, Cues> kinds[] = {
      {ActionKind::kiss, kKissCues}, {ActionKind::embrace, kEmbraceCues}, {ActionKind::gift, kGiftCues},
      {ActionKind::tease, kTeaseCues}, {ActionKind::leave, kLeaveCues},   {ActionKind::rest, kRestCues},
      {ActionKind::wave, kWaveCues},
  };
  for (const auto& [kind, cues] : kinds) {
    if (cueCount(words, cues) > 0) return kind;
  }
  return ActionKind::other;
}

std::string moodEmoji(std::string_view statement) {
  const std::vector<std::string> words = lowerWords(statement);
  // Stays in place unless some list scores above 0, so text without a cue, or without words, gets
  // the calm face.
  std::string_view best = kCalmEmoji;
  int bestCount = 0;
  for (const EmojiCue& cue : kEmojiCues) {
    const int count = cueCount(words, cue.cues);
    if (count > bestCount) {
      best = cue.emoji;
      bestCount = count;
    }
  }
  return std::string(best);
}

int importanceRating(std::string_view memory) {
  const std::vector<std::string> words = lowerWords(memory);
  // Separates a memory without words, rated 1, from one whose words hit no cue, rated 3.
  if (words.empty()) return kEmptyMemoryRating;
  for (const RatingCue& cue : kRatingCues) {
    if (cueCount(words, cue.cues) > 0) return cue.rating;
  }
  return kUncuedRating;
}

std::string qualitiesOf(std::string_view texts) {
  const std::vector<std::string> words = lowerWords(texts);
  std::vector<std::pair<int, std::string_view>> found;
  for (const QualityCue& cue : kQualityCues) {
    // Keeps only qualities with a hit, so the size of `found` tells the three endings below apart:
    // none, one, or at least two.
    if (const int count = cueCount(words, cue.cues); count > 0) found.emplace_back(count, cue.quality);
  }
  // The sort has to be stable to keep table order among equal counts. With warm-hearted 1, curious
  // 3 and playful 1, the result is "curious and warm-hearted".
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (found.empty()) return std::string(kDefaultQualities);
  if (found.size() == 1) return std::string(found[0].second);
  // Only the two strongest are named, however many were found.
  return std::string(found[0].second) + " and " + std::string(found[1].second);
}

}  // namespace velmora::gateway
