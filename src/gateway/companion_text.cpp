/*
 * Splits text into words, finds topics and keywords in them, and chooses and fills phrase
 * templates. rawWords is the base of the word functions: topicOf uses it directly to keep
 * capitals, while cue matching, keywords and traits go through its lower-case form. On the
 * template side walkTemplate does the parsing for both fits and fill, so the check and the output
 * agree on what a placeholder is, and pickPhrase runs them in that order. Case changes touch ASCII
 * letters only and leave other UTF-8 bytes alone.
 */
#include "gateway/companion_text.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <utility>

#include "gateway/text_hash.h"

namespace velmora::gateway {

namespace {

// Compared exactly, so entries must be lower case and keep their inner apostrophe, as rawWords
// does. The list is not fully sorted, which suits the linear search but would break a binary one.
constexpr std::string_view kStopWords[] = {
    "a", "about", "above", "after", "again", "ago", "all", "also", "always", "am", "an", "and", "any", "anything",
    "are", "as", "at", "bad", "be", "because", "been", "before", "being", "bit", "both", "but", "by", "can", "can't",
    "could", "day", "did", "didn't", "do", "does", "doing", "don't", "down", "during", "each", "else", "even", "ever",
    "every", "feel", "feeling", "feels", "felt", "few", "for", "from", "get", "gets", "getting", "go", "goes",
    "going", "gonna", "good", "got", "great", "guess", "had", "has", "have", "having", "he", "hello", "her", "here",
    "hers", "hey", "hi", "him", "his", "how", "i", "i'd", "i'll", "i'm", "i've", "if", "in", "into", "is", "isn't",
    "it", "it's", "its", "just", "kind", "know", "let", "let's", "like", "little", "lot", "made", "make", "many",
    "maybe", "me", "mean", "more", "most", "much", "must", "my", "myself", "need", "never", "no", "not", "nothing",
    "now", "of", "off", "oh", "ok", "okay", "on", "once", "one", "only", "or", "other", "our", "out", "over", "own",
    "please", "pretty", "quite", "really", "right", "said", "same", "say", "see", "she", "should", "so", "some",
    "something", "sometimes", "sort", "still", "such", "sure", "tell", "than", "thank", "thanks", "that", "that's",
    "the", "their", "them", "then", "there", "these", "they", "thing", "things", "think", "this", "those", "though",
    "through", "time", "to", "today", "tomorrow", "tonight", "yesterday", "soon", "later", "too", "up", "us", "very", "want", "was", "way", "we", "well",
    "went", "were", "what", "what's", "when", "where", "which", "while", "who", "why", "will", "with", "would",
    "yeah", "yes", "yet", "you", "you're", "your", "yours", "yourself",
};

bool isStopWord(std::string_view word) {
  return std::find(std::begin(kStopWords), std::end(kStopWords), word) != std::end(kStopWords);
}

// The length is in bytes, so a short word with accented letters can reach three sooner than a
// plain one.
bool isNotable(std::string_view word) { return word.size() >= 3 && !isStopWord(word); }

// Words that open a noun phrase, and how a determiner reads from the other
// speaker's side ("my exam" -> "your exam"); prepositions are dropped.
constexpr std::pair<std::string_view, std::string_view> kDeterminers[] = {
    {"my", "your"},   {"your", "my"},   {"our", "our"},   {"his", "his"},     {"her", "her"},   {"their", "their"},
    {"the", "the"},   {"a", "the"},     {"an", "the"},    {"this", "this"},   {"that", "that"}, {"these", "these"},
    {"those", "those"}};
// These and the determiners are stop words too, so they can open a phrase but never become part of
// the topic's own words.
constexpr std::string_view kPrepositions[] = {"on", "about", "with", "at", "in", "of", "to", "for", "from", "into",
                                              "over", "after", "like"};

// An empty optional means "not a determiner", which topicOf needs to tell a preposition, whose
// word is dropped, from a determiner, whose word is replaced.
std::optional<std::string_view> determinerSeenByOther(std::string_view word) {
  for (const auto& [determiner, seen] : kDeterminers) {
    if (word == determiner) return seen;
  }
  return std::nullopt;
}

bool opensNounPhrase(std::string_view word) {
  return determinerSeenByOther(word).has_value() ||
         std::find(std::begin(kPrepositions), std::end(kPrepositions), word) != std::end(kPrepositions);
}

// Past forms and adverbs seldom name a topic ("my boss yelled").
bool canNameTopic(std::string_view word) { return isNotable(word) && !word.ends_with("ed") && !word.ends_with("ly"); }

bool isWordChar(char c) {
  // char may be signed, and then the bytes of a UTF-8 letter would be negative and fail the test
  // against 0x80. Counting them as word characters keeps "café" in one piece.
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
}

// Words as written, with the apostrophes and hyphens inside them.
std::vector<std::string> rawWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An apostrophe or hyphen belongs to the word only between two word characters: "don't" stays
    // whole, while the quotes around 'hello' are dropped.
    const bool inner = (c == '\'' || c == '-') && !word.empty() && i + 1 < text.size() && isWordChar(text[i + 1]);
    if (isWordChar(c) || inner) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // built in it.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// A trailing star makes the cue a prefix: "cry*" matches "cry" and "crying", but "cry" matches
// only itself.
bool wordMatches(std::string_view word, std::string_view cueWord) {
  if (cueWord.ends_with('*')) return word.starts_with(cueWord.substr(0, cueWord.size() - 1));
  return word == cueWord;
}

std::string_view placeholderValue(std::string_view name, const PhraseSlots& slots) {
  if (name == "user") return slots.user;
  if (name == "agent") return slots.agent;
  if (name == "topic") return slots.topic;
  if (name == "trait") return slots.trait;
  if (name == "theme") return slots.theme;
  if (name == "role") return slots.role;
  if (name == "event") return slots.event;
  // An unknown name looks the same as a slot without a value, so a template with a misspelled
  // placeholder is rejected by fits instead of being shown with a gap.
  return {};
}

// Calls `visit(literal)` and `visit-placeholder(name)` for the parts of a template.
template <typename Literal, typename Placeholder>
void walkTemplate(std::string_view phrase, Literal literal, Placeholder placeholder) {
  std::size_t at = 0;
  while (at < phrase.size()) {
    const std::size_t open = phrase.find('{', at);
    // An opening brace with no closing one counts as missing, and the rest of the phrase is passed
    // on as literal text. "Hi {user}!" gives the literal "Hi ", the placeholder "user" and the
    // literal "!".
    const std::size_t close = open == std::string_view::npos ? open : phrase.find('}', open);
    if (close == std::string_view::npos) {
      literal(phrase.substr(at));
      return;
    }
    literal(phrase.substr(at, open - at));
    placeholder(phrase.substr(open + 1, close - open - 1));
    at = close + 1;
  }
}

}  // namespace

std::vector<std::string> lowerWords(std::string_view text) {
  std::vector<std::string> words = rawWords(text);
  for (std::string& word : words) word = lower(word);
  return words;
}

// The words of a cue must follow one another in the text: "miss* you" is found in "i missed you"
// but not in "you missed". Words are expected in lower case, as lowerWords gives them.
bool hasCue(std::span<const std::string> words, std::string_view cue) {
  std::vector<std::string_view> cueWords;
  // find returns npos after the last space and min turns that into the cue's end, so the last word
  // is taken too; start then passes the size and ends the loop.
  for (std::size_t start = 0; start <= cue.size();) {
    const std::size_t end = std::min(cue.find(' ', start), cue.size());
    cueWords.push_back(cue.substr(start, end - start));
    start = end + 1;
  }
  if (cueWords.size() > words.size()) return false;
  for (std::size_t at = 0; at + cueWords.size() <= words.size(); ++at) {
    bool all = true;
    for (std::size_t i = 0; i < cueWords.size() && all; ++i) all = wordMatches(words[at + i], cueWords[i]);
    if (all) return true;
  }
  return false;
}

// Counts cues, not occurrences: a cue found three times in the text adds one.
int cueCount(std::span<const std::string> words, std::span<const std::string_view> cues) {
  return static_cast<int>(std::count_if(cues.begin(), cues.end(), [&](std::string_view cue) { return hasCue(words, cue); }));
}

std::string topicOf(std::string_view text) {
  constexpr std::size_t kPhraseWords = 2;
  const std::vector<std::string> words = rawWords(text);
  std::vector<std::string> lowered;
  for (const std::string& word : words) lowered.push_back(lower(word));
  // The first word is shown in lower case because its capital may only mark the start of the
  // sentence. Later words keep theirs, so "Paris" survives.
  const auto shown = [&](std::size_t i) { return i == 0 ? lowered[i] : words[i]; };

  // The last noun phrase opened by a determiner or a preposition...
  for (std::size_t i = words.size(); i-- > 1;) {
    if (!canNameTopic(lowered[i]) || !opensNounPhrase(lowered[i - 1])) continue;
    std::string topic(determinerSeenByOther(lowered[i - 1]).value_or(""));
    for (std::size_t at = i; at < words.size() && at < i + kPhraseWords && canNameTopic(lowered[at]); ++at) {
      topic += (topic.empty() ? "" : " ") + shown(at);
    }
    return topic;
  }
  // ...else the last notable word.
  for (std::size_t i = words.size(); i-- > 0;) {
    // This loop includes the first word, which the one above skips for want of a word before it:
    // "Pizza!" gives "pizza".
    if (canNameTopic(lowered[i])) return shown(i);
  }
  return {};
}

std::vector<std::string> keywordsOf(std::span<const std::string> texts, std::size_t count,
                                     std::span<const std::string> excluded) {
  std::vector<std::string> excludedWords;
  for (const std::string& text : excluded) {
    // Excluded texts are split into words as well, so a name of two words keeps out both parts.
    for (std::string& word : lowerWords(text)) excludedWords.push_back(std::move(word));
  }
  std::map<std::string, std::pair<int, std::size_t>> seen;  // word -> (count, first position)
  std::size_t position = 0;
  for (const std::string& text : texts) {
    for (const std::string& word : lowerWords(text)) {
      if (!canNameTopic(word) || std::find(excludedWords.begin(), excludedWords.end(), word) != excludedWords.end()) {
        continue;
      }
      // position grows on repeats too, but try_emplace keeps the first value stored. The gaps do
      // no harm, since only the order matters.
      auto [entry, inserted] = seen.try_emplace(word, 0, position++);
      ++entry->second.first;
    }
  }
  std::vector<std::pair<std::string, std::pair<int, std::size_t>>> ranked(seen.begin(), seen.end());
  // More frequent words come first and ties go to the earlier one. First positions are unique, so
  // the order is fully fixed although std::sort is not stable. "cats and music" followed by
  // "music" gives music, then cats.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second.first != b.second.first ? a.second.first > b.second.first : a.second.second < b.second.second;
  });
  std::vector<std::string> result;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) result.push_back(ranked[i].first);
  return result;
}

std::string firstTrait(std::string_view traits) {
  // Without a separator find returns npos and the whole text is used. "Warm, curious" gives
  // "warm"; a text that starts with a separator gives an empty trait.
  const std::size_t end = traits.find_first_of(",.;!\n");
  const std::vector<std::string> words = lowerWords(traits.substr(0, end));
  std::string trait;
  for (const std::string& word : words) trait += (trait.empty() ? "" : " ") + word;
  return trait;
}

// A phrase without placeholders fits any slots; a single empty value is enough to reject one.
bool fits(std::string_view phrase, const PhraseSlots& slots) {
  bool ok = true;
  walkTemplate(phrase, [](std::string_view) {}, [&](std::string_view name) { ok = ok && !placeholderValue(name, slots).empty(); });
  return ok;
}

// Inserted values are not scanned again, so braces in a user's name come out as plain text. A
// missing value leaves a gap, which is why pickPhrase checks fits first.
std::string fill(std::string_view phrase, const PhraseSlots& slots) {
  std::string text;
  walkTemplate(
      phrase, [&](std::string_view literal) { text += literal; },
      [&](std::string_view name) { text += placeholderValue(name, slots); });
  return text;
}

// The same hash, slot number and slot values give the same phrase, so a reply can be reproduced.
// The slot number lets one hash drive several separate picks.
std::string pickPhrase(std::span<const std::string_view> phrases, const PhraseSlots& slots, std::uint64_t hash,
                       std::uint64_t slot) {
  std::vector<std::string_view> fitting;
  for (const std::string_view phrase : phrases) {
    if (fits(phrase, slots)) fitting.push_back(phrase);
  }
  // Also guards the remainder below against division by zero.
  if (fitting.empty()) return {};
  return fill(fitting[mixBits(hash ^ mixBits(slot + 0x9e3779b97f4a7c15ULL)) % fitting.size()], slots);
}

// Counts runs between spaces, newlines and tabs, unlike rawWords: "well - yes" is three words here
// and two there.
std::size_t wordCount(std::string_view text) {
  std::size_t count = 0;
  bool inWord = false;
  for (const char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (!space && !inWord) ++count;
    inWord = !space;
  }
  return count;
}

std::string limitWords(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool space = text[i] == ' ' || text[i] == '\n' || text[i] == '\t';
    // The count goes up only at the start of a word, and the cut falls where the first word over
    // the limit begins. With a limit of 2, "one, two, three" is cut to "one, two, ", trimmed and
    // returned as "one, two...". A text within the limit comes back unchanged.
    if (!space && !inWord && ++count > limit) {
      std::string kept(text.substr(0, i));
      while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',' || kept.back() == '\n')) kept.pop_back();
      return kept + "...";
    }
    inWord = !space;
  }
  return std::string(text);
}

// Changes a leading ASCII letter only, so an empty text or one that opens with a parenthesis stays
// as it is.
std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

}  // namespace velmora::gateway
