/*
 * Classifies short English texts by looking for cue words: the tone of a character, the situation
 * a user's message creates, the tense of a statement, the kind of a question or action, a mood
 * emoji, a memory's importance and a person's qualities. Each function splits its text with
 * lowerWords() and counts matches against constant lists with cueCount(). Two rules turn counts
 * into a result: tone, emoji and qualities go by the highest count, while the others take the
 * first list that matches, so there the order of the tests is part of the meaning. Nothing is
 * stored between calls.
 */
#include "companion/companion_cues.h"

#include <algorithm>
#include <span>
#include <vector>

#include "companion/companion_text.h"
#include "companion/text_hash.h"

namespace velmora::companion {

namespace {

using Cues = std::span<const std::string_view>;

// The four tone lists compete by count in toneOf(), so adding a cue to one of them makes that tone
// win more often against the others.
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

constexpr std::string_view kAffectionCues[] = {"love you", "like you", "miss you", "adore you", "hug", "hugs",
                                               "talking to you", "being with you", "with you", "love talking",
                                               "kiss*", "cute", "beautiful", "pretty", "handsome", "darling",
                                               "sweetheart", "crush", "marry me", "you're sweet", "thank you",
                                               "thanks"};
// Missing "her", "him" or "them" is sadness, while "miss you" belongs to affection. Being tried
// before joy, this list also decides mixed messages: "happy but tired" is sadness.
constexpr std::string_view kSadnessCues[] = {"sad", "tired", "lonely", "alone", "upset", "depress*", "stress*",
                                             "nervous", "yell*", "shout*", "will miss", "miss her", "miss him",
                                             "miss them", "long day", "exhausting", "rude", "embarrass*", "ignored",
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
constexpr std::string_view kStoryCues[] = {"story", "stories", "tell me something", "fairy tale"};
// Compared with the first word of a message only, and after every other situation has been tried:
// "tell me a story" has already become a story by then.
constexpr std::string_view kRequestStarts[] = {"sing", "tell", "show", "play", "read", "draw", "dance", "paint",
                                               "give", "teach", "let's", "lets", "please", "come", "describe",
                                               "recommend", "say", "guess", "make", "cook", "write"};

// Question kinds by their word cues, in the order they are tried.
constexpr std::string_view kMemoryCues[] = {"remember", "recall", "forgot", "forget", "what did i", "what i said",
                                            "what was i"};
// Used twice: situationOf() treats a message with one of these as a question even without a
// question mark, and questionKindOf() then sorts it. "Recommend a book" thus ends up as a question
// of the kind favourite.
constexpr std::string_view kFavouriteCues[] = {"favourite", "favorite", "fave", "like best", "love most",
                                               "recommend"};
constexpr std::string_view kDoYouLikeCues[] = {"do you like", "do you love", "do you enjoy", "are you into",
                                               "do you prefer", "have you ever", "do you ever"};
constexpr std::string_view kProposalCues[] = {"shall we", "can we", "could we", "should we", "want to", "wanna",
                                              "would you like to", "will you", "would you", "can you", "could you",
                                              "let's", "how about we"};
// Has to be tried before kAboutYouCues, whose "what do you do" is the beginning of "what do you do
// when".
constexpr std::string_view kHabitCues[] = {"what do you do when", "what do you do if", "how do you deal",
                                          "how do you cope", "how do you handle", "what helps you"};
constexpr std::string_view kAboutYouCues[] = {"who are you", "what do you do", "your job", "your work",
                                              "where do you work", "where do you live", "about yourself",
                                              "about you", "what are you", "how old are you", "where are you from",
                                              "your name", "your life", "your past"};
constexpr std::string_view kHowAreYouCues[] = {"how are you", "how was your", "how is your", "how's your",
                                               "how are things", "how have you been", "how do you feel",
                                               "your day", "how you doing", "you okay", "you ok"};
// Has to be tried before kAboutYouCues, because "what are you doing" begins with that list's "what
// are you".
constexpr std::string_view kWhatDoingCues[] = {"what are you doing", "what are you up to", "what're you doing",
                                               "are you busy", "what's up", "whats up"};
constexpr std::string_view kPlanCues[] = {"thinking about", "want to", "wanna", "going to", "gonna", "plan*",
                                          "will", "tomorrow", "next", "someday", "hope to", "i'll", "decided to"};
// Mostly irregular past forms and words of time. Longer forms in "ed" are caught by tenseOf()
// itself.
constexpr std::string_view kPastCues[] = {"yesterday", "last", "today", "finished", "bought", "went", "got", "did",
                                          "saw", "made", "met", "was", "were", "had", "ago", "earlier"};
// "and" is absent, although operatorWord() in companion_answers.cpp reads it as a plus. A question
// about "2 cats and 3 dogs" is therefore not taken for a sum.
constexpr std::string_view kOperatorWords[] = {"plus", "minus", "times", "multiplied", "divided", "over"};
// Compared with == rather than through cueCount(), so an entry must be one plain lower-case word,
// without "*".
constexpr std::string_view kQuestionStarts[] = {"what", "why", "how", "when", "where", "who", "which", "do",
                                                "does", "did", "are", "is", "can", "could", "would", "will",
                                                "should", "have", "may"};

// Tried before the gift list, which has "hand*": "holds her hand" meets both and counts as an
// embrace.
constexpr std::string_view kEmbraceCues[] = {"hug*", "hold*", "cuddl*", "embrac*", "wrap*", "snuggl*"};
constexpr std::string_view kKissCues[] = {"kiss*", "smooch*"};
constexpr std::string_view kGiftCues[] = {"give*", "gave", "hand*", "bring*", "brought", "offer*", "gift*",
                                          "present*", "flower*", "coffee", "tea", "chocolate*", "cake",
                                          "letter", "rose*"};
// Tried last of the action lists, since a smile or a nod often goes with something else: "smiles
// and gives her a rose" is a gift.
constexpr std::string_view kWaveCues[] = {"wave*", "waving", "nod*", "smile*", "smiling", "wink*", "greet*",
                                          "bow*"};
constexpr std::string_view kTeaseCues[] = {"poke*", "tickl*", "pat*", "pinch*", "boop*", "nudg*", "bump*",
                                           "ruffl*", "tease*", "teasing", "splash*"};
constexpr std::string_view kLeaveCues[] = {"leave*", "leaving", "walk* away", "turn* away", "exit*", "run* off",
                                           "goes", "go home", "storm* off"};
constexpr std::string_view kRestCues[] = {"sit*", "sat", "lie*", "lay*", "sleep*", "yawn*", "lean*", "rest*",
                                          "nap*", "relax*"};

// Pairs an emoji with a view of its cue list. The view owns nothing, so the lists must be arrays
// that live as long as the table.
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

// Row order settles ties in moodEmoji(): one laughing cue and one sad cue give the laughing face.
const EmojiCue kEmojiCues[] = {
    {"😄", kLaughCues}, {"🥰", kLoveCues},     {"😊", kBlushCues},   {"😢", kSadCues},      {"😠", kAngryCues},
    {"😮", kSurpriseCues}, {"🤔", kThinkCues}, {"😴", kSleepyCues}, {"🤩", kExcitedCues}, {"😉", kWinkCues},
};
constexpr std::string_view kCalmEmoji = "🙂";

// The table built from these runs from the highest rating down, and importanceRating() stops at
// the first match. A row put in the wrong place would hide higher ratings below it.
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
// Feelings the summary tells of, as its closing clause words them
// ("was feeling down", "shared good news", "grew closer") or the user did.
constexpr std::string_view kFeelingCues[] = {
    "feeling", "felt", "comforted", "good news", "grew closer", "lonely", "worried", "nervous", "anxious", "upset",
    "proud", "sad", "happy", "miss*", "heartbroken", "stressed"};
// Facts of the user's life and their plans: what a model keeps about a person.
constexpr std::string_view kLifeFactCues[] = {
    "work*", "job", "school", "class*", "study*", "studies", "family", "sister*", "brother*", "mother", "mom",
    "father", "dad", "parent*", "grand*", "friend", "friends", "plan*", "weekend", "movie*", "game*", "dinner",
    "lunch", "tired", "song*", "book*", "cook*", "bak*", "paint*", "shopping", "city", "home", "pet", "pets",
    "cat", "cats", "dog*", "going", "thinking"};
constexpr std::string_view kMundaneCues[] = {"hello", "hi", "hey", "weather", "greet*", "small talk",
                                             "chatted", "good morning", "good night"};
// The first list that a memory's words meet gives its rating. What meets
// none holds nothing a model would keep: small talk.
const RatingCue kRatingCues[] = {{9, kLifeChangingCues}, {7, kSignificantCues}, {7, kFeelingCues},
                                 {6, kLifeFactCues},     {2, kMundaneCues}};
// The same value as the mundane row, so a memory of greetings and one that meets no list rate
// alike. Change both together if they are to stay equal.
constexpr int kUncuedRating = 2;
constexpr int kEmptyMemoryRating = 1;

// The wording goes into the result as it stands, joined by "and", so it has to read well on either
// side of that word.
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
const QualityCue kQualityCues[] = {
    {"warm-hearted", kWarmCues},     {"curious", kCuriousCues},       {"hard-working", kHardWorkingCues},
    {"playful", kPlayfulCues},       {"sensitive", kSensitiveCues},   {"cheerful", kCheerfulCues},
};
constexpr std::string_view kDefaultQualities = "friendly and open";

// A closing question mark is enough, even after trailing spaces or line breaks. Without one the
// first word decides, so "what a day" counts as a question too. Text without words and without a
// mark is not a question.
bool isQuestion(std::string_view text, const std::vector<std::string>& words) {
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\n')) trimmed.remove_suffix(1);
  if (trimmed.ends_with('?')) return true;
  if (words.empty()) return false;
  for (const std::string_view start : kQuestionStarts) {
    if (words.front() == start) return true;
  }
  return false;
}

}  // namespace

// Counts the cues of each tone in the traits and takes the highest count. Only a strictly higher
// count replaces the best so far, so ties go to the earlier tone: "playful and shy" has one cue
// each for bright and shy and comes out bright.
Tone toneOf(std::string_view traits, std::string_view agentName) {
  const std::vector<std::string> words = lowerWords(traits);
  const std::pair<Tone, Cues> tones[] = {
      {Tone::bright, kBrightCues}, {Tone::gentle, kGentleCues}, {Tone::bold, kBoldCues}, {Tone::shy, kShyCues}};
  Tone best = Tone::bright;
  int bestCount = 0;
  for (const auto& [tone, cues] : tones) {
    const int count = cueCount(words, cues);
    if (count > bestCount) {
      best = tone;
      bestCount = count;
    }
  }
  if (bestCount > 0) return best;
  // With no cue at all, the name picks one of the four tones, so such a character keeps its tone
  // from call to call. Reordering the array would change that pick as well as the ties.
  return tones[textHash(agentName) % std::size(tones)].first;
}

namespace {

// "Are you sad?" asks about the character, "Why am I so sad?" tells of the
// user: a question that turns to "you" early is a question first.
bool asksAboutYou(std::span<const std::string> words) {
  for (std::size_t i = 0; i < words.size() && i < 3; ++i) {
    if (words[i] == "you" || words[i] == "your" || words[i] == "you're") return true;
  }
  return false;
}

// Two numbers with an operator between them ("2+2", "7 x 8", "9 divided
// by 3").
bool isArithmetic(std::string_view text, std::span<const std::string> words) {
  int numbers = 0;
  bool operatorSeen = false;
  char previous = ' ';  // the last character that is not a space
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool digit = c >= '0' && c <= '9';
    // Counts a number at its first digit only. In "2.5" the 5 follows a point and is not counted
    // again, so the text holds one number.
    if (digit && !(previous >= '0' && previous <= '9') && previous != '.') ++numbers;
    const bool afterNumber = previous >= '0' && previous <= '9';
    // Since previous skips spaces, "7 x 8" and "7x8" are treated alike. The operator must follow a
    // digit, so the "x" in "next" or a hyphen between words doesn't count.
    if (afterNumber && std::string_view("+-*/x").find(c) != std::string_view::npos) operatorSeen = true;
    if (c != ' ') previous = c;
  }
  return numbers >= 2 && (operatorSeen || cueCount(words, kOperatorWords) > 0);
}

}  // namespace

Situation situationOf(std::string_view userWords) {
  // Comes first because the cue lists are English and would find little in another script.
  if (isMostlyForeignScript(userWords)) return Situation::foreign;
  const std::vector<std::string> words = lowerWords(userWords);
  // "Tell me your favourite film" asks, question mark or not.
  const bool question = isQuestion(userWords, words) || cueCount(words, kFavouriteCues) > 0;
  if (question && (asksAboutYou(words) || isArithmetic(userWords, words))) return Situation::question;
  if (cueCount(words, kAffectionCues) > 0) return Situation::affection;
  if (cueCount(words, kSadnessCues) > 0) return Situation::sadness;
  if (cueCount(words, kJoyCues) > 0) return Situation::joy;
  if (cueCount(words, kFarewellCues) > 0) return Situation::farewell;
  if (cueCount(words, kStoryCues) > 0) return Situation::story;
  if (!words.empty() && cueCount(std::span(words).first(1), kGreetingCues) > 0 && words.size() <= 4) {
    return Situation::greeting;
  }
  if (question) return Situation::question;
  if (!words.empty() && cueCount(std::span(words).first(1), kRequestStarts) > 0) return Situation::request;
  return Situation::statement;
}

Tense tenseOf(std::string_view statement) {
  const std::vector<std::string> words = lowerWords(statement);
  if (cueCount(words, kPlanCues) > 0) return Tense::plan;
  const bool pastForm = std::any_of(words.begin(), words.end(), [](const std::string& word) {
    // The length limit keeps short words such as "need", "red" and "bed" from passing as past
    // forms, while "baked" with its five letters still does.
    return word.size() > 4 && word.ends_with("ed");
  });
  if (pastForm || cueCount(words, kPastCues) > 0) return Tense::past;
  return Tense::present;
}

QuestionKind questionKindOf(std::string_view question) {
  const std::vector<std::string> words = lowerWords(question);
  // Sums are tested before any wording, so a phrase such as "can you" around the numbers doesn't
  // turn the question into a proposal.
  if (isArithmetic(question, words)) return QuestionKind::arithmetic;
  // "Why do you like me?" asks for a reason, whatever follows the "why".
  if (!words.empty() && words.front() == "why") return QuestionKind::why;
  const std::pair<QuestionKind, Cues> kinds[] = {
      {QuestionKind::memory, kMemoryCues},       {QuestionKind::favourite, kFavouriteCues},
      {QuestionKind::doYouLike, kDoYouLikeCues}, {QuestionKind::whatDoing, kWhatDoingCues},
      {QuestionKind::howAreYou, kHowAreYouCues}, {QuestionKind::habit, kHabitCues},
      {QuestionKind::aboutYou, kAboutYouCues},
      {QuestionKind::proposal, kProposalCues},
  };
  // The first matching kind wins, and the lists overlap, so their order carries meaning. "Can you
  // tell me about yourself?" meets both the about-you and the proposal cues and is about the
  // character, because proposals are tried last.
  for (const auto& [kind, cues] : kinds) {
    if (cueCount(words, cues) > 0) return kind;
  }
  return QuestionKind::open;
}

// Takes the first kind whose list matches, from the most telling gesture to the slightest: "leans
// in to kiss her" is a kiss although "lean*" is a cue for rest. An action that meets no list is
// other.
ActionKind actionKindOf(std::string_view action) {
  const std::vector<std::string> words = lowerWords(action);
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
  std::string_view best = kCalmEmoji;
  int bestCount = 0;
  for (const EmojiCue& cue : kEmojiCues) {
    const int count = cueCount(words, cue.cues);
    // Starting from 0 with a strict comparison means that a statement without cues keeps the calm
    // face, and that an equal count never displaces an earlier row.
    if (count > bestCount) {
      best = cue.emoji;
      bestCount = count;
    }
  }
  return std::string(best);
}

// Goes by the weightiest thing mentioned, not by the number of cues. "Her dog died" rates 9,
// although "dog*" alone would give 6; "said hi and talked about work" rates 6, because greetings
// come last.
int importanceRating(std::string_view memory) {
  const std::vector<std::string> words = lowerWords(memory);
  // Text without any words gets the lowest rating, one below small talk.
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
    if (const int count = cueCount(words, cue.cues); count > 0) found.emplace_back(count, cue.quality);
  }
  // The sort must be stable so that equal counts keep the table's order. With counts of 1 for
  // warm-hearted, 3 for curious and 1 for playful, the result is "curious and warm-hearted".
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (found.empty()) return std::string(kDefaultQualities);
  // The return below reads two entries, so a single quality has to be handled before it.
  if (found.size() == 1) return std::string(found[0].second);
  return std::string(found[0].second) + " and " + std::string(found[1].second);
}

}  // namespace velmora::companion
