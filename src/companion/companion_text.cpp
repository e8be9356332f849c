/*
 * Cuts text into words and builds cue matching, topics, keywords and comparable sentences on them.
 * words() works on bytes, while decode() supplies code points where the script of a letter
 * matters. Phrase templates go through one walker, which fits() uses to test the slots and fill()
 * to build the text. PhrasePicker::pick() joins these parts: it fills the templates that fit,
 * prefers those with no sentence found in said_, chooses by hash and records the choice. The order
 * of pick() and said() calls therefore shapes later picks, while the free functions keep no state
 * between calls.
 */
#include "companion/companion_text.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "companion/text_hash.h"

namespace velmora::companion {

namespace {

// Compared whole and by exact bytes, so entries must be lower case and each form needs its own
// entry, as with "feel", "feels" and "felt".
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
    "yeah", "yes", "yet", "you", "you're", "your", "yours", "yourself", "remember", "favourite", "favorite",
    "lol", "hmm", "um", "wanna", "gotta", "everyone", "everything", "someone", "anyone", "nobody",
    "somebody", "front", "actually", "probably", "definitely", "whatever",
};

// The size is in bytes and the word must already be lower-cased, or "The" would pass as notable.
bool isNotable(std::string_view word) { return word.size() >= 3 && !isStopWord(word); }

// Words that open a noun phrase, and how a determiner reads from the other
// speaker's side ("my exam" -> "your exam"); prepositions are dropped.
constexpr std::pair<std::string_view, std::string_view> kDeterminers[] = {
    {"my", "your"},   {"your", "my"},   {"our", "our"},   {"his", "his"},     {"her", "her"},   {"their", "their"},
    {"the", "the"},   {"a", "the"},     {"an", "the"},    {"this", "this"},   {"that", "that"}, {"these", "these"},
    {"those", "those"}};
// These open a phrase but have no entry in kDeterminers, so topicOf() leaves them out of its
// result: "to Paris" gives "Paris".
constexpr std::string_view kPrepositions[] = {"on", "about", "with", "at", "in", "of", "to", "for", "from", "into",
                                              "over", "after", "like"};
// Limits the words after the opener, so a topic has at most three words with its determiner.
constexpr std::size_t kTopicWords = 2;

// An empty result means "not a determiner", which lets topicOf() tell "my" (said back as "your")
// from "on" (dropped).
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

// Past forms, adverbs and numbers seldom name a topic ("my boss yelled"),
// and a word of another script is never said back.
bool canNameTopic(std::string_view word) {
  // Expects a lower-cased word, since the stop words and both endings are matched in lower case.
  // The digit test refuses "2024" but lets "covid19" through, because one byte other than a digit
  // is enough.
  return isNotable(word) && !word.ends_with("ed") && !word.ends_with("ly") &&
         std::any_of(word.begin(), word.end(), [](char c) { return c < '0' || c > '9'; }) && isLatinWord(word);
}

// Code points of Latin letters: ASCII, Latin-1 and Latin Extended-A/B.
bool isLatinLetter(char32_t c) {
  // 0xD7 and 0xF7 are the multiplication and division signs, which sit in the middle of the
  // Latin-1 letters.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// Letters of other scripts, as far as a word boundary needs them: anything
// outside ASCII, Latin and the general punctuation and symbol blocks.
bool isForeignLetter(char32_t c) {
  // The range 0x80 to 0xBF holds Latin-1 signs and punctuation, and is also where decode() puts a
  // stray continuation byte, so neither counts as foreign.
  if (c < 0x80 || isLatinLetter(c) || (c >= 0x80 && c <= 0xBF)) return false;
  // Keeps curly quotes, dashes and emoji from making an English text look foreign; 0xFE0F is the
  // variation selector that can follow an emoji.
  return !(c >= 0x2000 && c <= 0x2BFF) && !(c >= 0x1F000 && c <= 0x1FAFF) && c != 0xFE0F && c != 0x200D;
}

// One code point of UTF-8 at `at`, its length in `length`.
char32_t decode(std::string_view text, std::size_t at, std::size_t& length) {
  // `at` must be below text.size(). The cast matters because char may be signed, and a lead byte
  // would then be negative and fail the comparisons below.
  const auto byte = static_cast<unsigned char>(text[at]);
  std::size_t count = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
  // A sequence cut off by the end of the text is taken as a single byte, so the loop below can't
  // read past the end. The length is at least 1, which keeps the callers' loops moving.
  if (at + count > text.size()) count = 1;
  // The mask strips the length bits of the lead byte. For "é" (C3 A9) count is 2, the mask is 0x1F
  // and C3 leaves 3; the next line makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = count == 1 ? byte : byte & (0xFF >> (count + 1));
  for (std::size_t i = 1; i < count; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  length = count;
  return c;
}

bool isWordCodePoint(char32_t c) { return isLatinLetter(c) || (c >= '0' && c <= '9'); }

// Word bytes: ASCII letters and digits, and every byte of a multi-byte
// character (a word of another script stays one word).
bool isWordByte(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and words would
  // break inside a multi-byte character.
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte >= 0x80;
}

bool wordMatches(std::string_view word, std::string_view cueWord) {
  // The star itself is cut off and the rest must begin the word: "happ*" matches "happy" and
  // "happ", and a lone "*" matches any one word.
  if (cueWord.ends_with('*')) return word.starts_with(cueWord.substr(0, cueWord.size() - 1));
  return word == cueWord;
}

std::string_view placeholderValue(std::string_view name, const PhraseSlots& slots) {
  // Pointers avoid copying the slots. The view returned points into `slots`, so it must not
  // outlive them.
  const std::pair<std::string_view, const std::string*> values[] = {
      {"user", &slots.user},         {"agent", &slots.agent}, {"topic", &slots.topic}, {"trait", &slots.trait},
      {"theme", &slots.theme},       {"role", &slots.role},   {"interest", &slots.interest},
      {"motif", &slots.motif},       {"place", &slots.place}, {"time", &slots.time},   {"thing", &slots.thing},
      {"answer", &slots.answer},
  };
  for (const auto& [placeholder, value] : values) {
    if (placeholder == name) return *value;
  }
  // An unknown name looks the same as an empty slot: fits() refuses the template, and fill() puts
  // nothing in its place.
  return {};
}

// Calls `literal` and `placeholder` for the parts of a template in order.
template <typename Literal, typename Placeholder>
void walkTemplate(std::string_view phrase, Literal literal, Placeholder placeholder) {
  // "Hi {user}!" gives literal "Hi ", placeholder "user", literal "!". Literals may be empty, for
  // example when the template begins with a placeholder.
  std::size_t at = 0;
  while (at < phrase.size()) {
    const std::size_t open = phrase.find('{', at);
    // With no "{" left, close becomes npos too, so the single test below covers both a missing "{"
    // and a "{" that is never closed. In either case the rest of the template is literal.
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

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> result;
  std::string word;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // An apostrophe or hyphen stays only between two word bytes. "don't" remains one word, the
    // quotes around 'yes' fall away, and "well--known" splits in two.
    const bool inner = (c == '\'' || c == '-') && !word.empty() && i + 1 < text.size() && isWordByte(text[i + 1]);
    if (isWordByte(c) || inner) {
      word += c;
    } else if (!word.empty()) {
      result.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
    }
  }
  // Text that ends inside a word has no separator after it to store that word.
  if (!word.empty()) result.push_back(std::move(word));
  return result;
}

bool isLatinWord(std::string_view word) {
  // Steps by code point, not by byte, so "café" passes while one Cyrillic letter fails the whole
  // word. An empty word passes.
  for (std::size_t i = 0; i < word.size();) {
    std::size_t length = 1;
    const char32_t c = decode(word, i, length);
    if (!isWordCodePoint(c) && c != '\'' && c != '-') return false;
    i += length;
  }
  return true;
}

// A single foreign letter is enough; digits, ASCII punctuation and emoji are not.
bool hasForeignScript(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    if (isForeignLetter(decode(text, i, length))) return true;
    i += length;
  }
  return false;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    // Only ASCII letters change. Bytes of multi-byte characters are all 0x80 or above, so UTF-8
    // stays intact and "É" keeps its case.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::vector<std::string> lowerWords(std::string_view text) {
  std::vector<std::string> result = words(text);
  for (std::string& word : result) word = lowered(word);
  return result;
}

bool isMostlyForeignScript(std::string_view text) {
  std::size_t latin = 0;
  std::size_t foreign = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    const char32_t c = decode(text, i, length);
    if (isLatinLetter(c)) ++latin;
    if (isForeignLetter(c)) ++foreign;
    i += length;
  }
  // A tie is not "mostly", so a text without any letters (0 against 0) gives false.
  return foreign > latin;
}

bool isStopWord(std::string_view lowerWord) {
  return std::find(std::begin(kStopWords), std::end(kStopWords), lowerWord) != std::end(kStopWords);
}

bool hasCue(std::span<const std::string> wordList, std::string_view cue) {
  // The cue is split at single spaces. A doubled space, or an empty cue, yields an empty cue word,
  // which matches nothing that words() produces.
  std::vector<std::string_view> cueWords;
  for (std::size_t start = 0; start <= cue.size();) {
    // For the last word find() returns npos and min() turns it into the end of the cue; start then
    // becomes size + 1, which ends the loop.
    const std::size_t end = std::min(cue.find(' ', start), cue.size());
    cueWords.push_back(cue.substr(start, end - start));
    start = end + 1;
  }
  if (cueWords.size() > wordList.size()) return false;
  // Slides the cue along the list: "feel so *" against i, feel, so, low fails at 0 and matches at
  // 1. The comparison is exact, so the list must be in the same case as the cue.
  for (std::size_t at = 0; at + cueWords.size() <= wordList.size(); ++at) {
    bool all = true;
    for (std::size_t i = 0; i < cueWords.size() && all; ++i) all = wordMatches(wordList[at + i], cueWords[i]);
    if (all) return true;
  }
  return false;
}

// A cue counts once however often it occurs in the list, so the result is at most cues.size().
int cueCount(std::span<const std::string> wordList, std::span<const std::string_view> cues) {
  return static_cast<int>(
      std::count_if(cues.begin(), cues.end(), [&](std::string_view cue) { return hasCue(wordList, cue); }));
}

std::string topicOf(std::string_view text) {
  const std::vector<std::string> written = words(text);
  std::vector<std::string> lower;
  for (const std::string& word : written) lower.push_back(lowered(word));
  // The first word is shown in lower case because its capital may only mark the start of the
  // sentence. Later words keep their spelling, so "Paris" stays "Paris".
  const auto shown = [&](std::size_t i) { return i == 0 ? lower[i] : written[i]; };

  // The last noun phrase opened by a determiner or a preposition...
  for (std::size_t i = written.size(); i-- > 1;) {
    if (!canNameTopic(lower[i]) || !opensNounPhrase(lower[i - 1])) continue;
    std::string topic(determinerSeenByOther(lower[i - 1]).value_or(""));
    for (std::size_t at = i; at < written.size() && at < i + kTopicWords && canNameTopic(lower[at]); ++at) {
      topic += (topic.empty() ? "" : " ") + shown(at);
    }
    return topic;
  }
  // ...else the last notable word, with a notable word just before it
  // ("rainy days").
  for (std::size_t i = written.size(); i-- > 0;) {
    if (!canNameTopic(lower[i])) continue;
    if (i > 0 && canNameTopic(lower[i - 1])) return shown(i - 1) + " " + written[i];
    return shown(i);
  }
  return {};
}

std::vector<std::string> keywordsOf(std::span<const std::string> texts, std::size_t count,
                                     std::span<const std::string> excluded) {
  // Exclusion is word by word: a name of two words blocks both of them, wherever they stand.
  std::vector<std::string> excludedWords;
  for (const std::string& text : excluded) {
    for (std::string& word : lowerWords(text)) excludedWords.push_back(std::move(word));
  }
  std::map<std::string, std::pair<int, std::size_t>> seen;  // word -> (count, first position)
  std::size_t position = 0;
  for (const std::string& text : texts) {
    for (const std::string& word : lowerWords(text)) {
      if (!canNameTopic(word) || std::find(excludedWords.begin(), excludedWords.end(), word) != excludedWords.end()) {
        continue;
      }
      // An existing entry keeps its first position. position++ runs on repeats too, which leaves
      // gaps but keeps the order.
      auto [entry, inserted] = seen.try_emplace(word, 0, position++);
      ++entry->second.first;
    }
  }
  std::vector<std::pair<std::string, std::pair<int, std::size_t>>> ranked(seen.begin(), seen.end());
  // Higher counts come first and ties go to the earlier word. Positions are unique, so the order
  // is fixed even though std::sort is not stable.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second.first != b.second.first ? a.second.first > b.second.first : a.second.second < b.second.second;
  });
  std::vector<std::string> result;
  for (std::size_t i = 0; i < ranked.size() && i < count; ++i) result.push_back(ranked[i].first);
  return result;
}

std::string firstTrait(std::string_view traits) {
  // Without a separator, end is npos and substr() takes the whole text. A trait may have several
  // words: "Very kind, shy" gives "very kind".
  const std::size_t end = traits.find_first_of(",.;!\n");
  std::string trait;
  for (const std::string& word : lowerWords(traits.substr(0, end))) trait += (trait.empty() ? "" : " ") + word;
  return trait;
}

std::string normalisedSentence(std::string_view sentence) {
  std::string text;
  // Joining with single spaces drops punctuation and spacing: "Oh,  that's GREAT!" becomes "oh
  // that's great". isNew() relies on this form.
  for (const std::string& word : lowerWords(sentence)) text += (text.empty() ? "" : " ") + word;
  return text;
}

std::vector<std::string> spokenSentences(std::string_view line) {
  std::vector<std::string> sentences;
  bool inQuote = false;
  std::string current;
  const auto flush = [&] {
    // Pieces without words are dropped, so the second and third dots of "Wait..." add no sentences
    // after "wait".
    if (std::string sentence = normalisedSentence(current); !sentence.empty()) sentences.push_back(sentence);
    current.clear();
  };
  for (const char c : line) {
    if (c == '"') {
      // A quote mark ends the sentence even without a full stop. Text outside quotes is never
      // gathered, so at an opening mark there is nothing to store.
      flush();
      inQuote = !inQuote;
    } else if (inQuote) {
      current += c;
      if (c == '.' || c == '!' || c == '?') flush();
    }
  }
  // Keeps the last sentence when the closing quote is absent.
  flush();
  return sentences;
}

bool fits(std::string_view phrase, const PhraseSlots& slots) {
  // Stays true for a template without placeholders; one empty or unknown placeholder makes it
  // false for good.
  bool ok = true;
  walkTemplate(
      phrase, [](std::string_view) {}, [&](std::string_view name) { ok = ok && !placeholderValue(name, slots).empty(); });
  return ok;
}

std::string fill(std::string_view phrase, const PhraseSlots& slots) {
  std::string text;
  // Values are appended and not walked again, so braces inside a value stay plain text.
  walkTemplate(
      phrase, [&](std::string_view literal) { text += literal; },
      [&](std::string_view name) { text += placeholderValue(name, slots); });
  return text;
}

std::size_t PhrasePicker::choose(std::size_t count, std::uint64_t salt) const {
  // The test for 0 prevents a division by zero; the 0 returned then is no valid index. The result
  // depends only on hash_, count and salt, so a caller who wants another choice must change the
  // salt.
  return count == 0 ? 0 : mixBits(hash_ ^ mixBits(salt + 0x9e3779b97f4a7c15ULL)) % count;
}

bool PhrasePicker::isNew(std::string_view text) const {
  // A template's text is checked sentence by sentence, as if spoken.
  for (const std::string& sentence : spokenSentences("\"" + std::string(text) + "\"")) {
    const std::string padded = " " + sentence + " ";
    for (const std::string& earlier : said_) {
      if (earlier.find(padded) != std::string::npos) return false;
    }
  }
  return true;
}

void PhrasePicker::said(std::string_view text) {
  // Stores the whole text as one entry, not sentence by sentence. Nothing in this class removes
  // entries, so said_ grows for the life of the picker.
  if (std::string normalised = normalisedSentence(text); !normalised.empty()) said_.push_back(" " + normalised + " ");
}

std::string PhrasePicker::pick(std::span<const std::string_view> phrases, const PhraseSlots& slots,
                               std::uint64_t salt) {
  std::vector<std::string> fitting;
  std::vector<std::string> fresh;
  for (const std::string_view phrase : phrases) {
    if (!fits(phrase, slots)) continue;
    std::string filled = fill(phrase, slots);
    // The copy into fresh must come before the move into fitting, which leaves `filled`
    // unspecified.
    if (isNew(filled)) fresh.push_back(filled);
    fitting.push_back(std::move(filled));
  }
  // Repeating a phrase is preferred to silence: old phrases are used only when no fitting one is
  // new. With three that fit and one already said, the choice is among two.
  const std::vector<std::string>& candidates = fresh.empty() ? fitting : fresh;
  if (candidates.empty()) return {};
  std::string chosen = candidates[choose(candidates.size(), salt)];
  said(chosen);
  return chosen;
}

std::size_t wordCount(std::string_view text) {
  std::size_t count = 0;
  bool inWord = false;
  for (const char c : text) {
    // Counts by white space, unlike words(): "well - yes" has three words here and two there.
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
    // count goes up only at the first character of a word. For "one two, three" and limit 2, the
    // "t" of "three" makes it 3; the text is cut there, loses its final space and comma, and
    // becomes "one two...".
    if (!space && !inWord && ++count > limit) {
      std::string kept(text.substr(0, i));
      while (!kept.empty() && (kept.back() == ' ' || kept.back() == ',' || kept.back() == '\n')) kept.pop_back();
      return kept + "...";
    }
    inWord = !space;
  }
  // A text within the limit comes back unchanged, spacing included.
  return std::string(text);
}

std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string sentenceCase(std::string text) {
  bool start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (start && text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    // Any character but a space uses up the start, so a letter after an opening quote or a digit
    // is not raised. This must precede the test below, which sets the flag again.
    if (text[i] != ' ') start = false;
    // A dot that follows a dot starts no sentence, so "well... maybe" keeps its small "m".
    const bool ellipsis = i >= 1 && text[i] == '.' && text[i - 1] == '.';
    if ((text[i] == '.' || text[i] == '!' || text[i] == '?') && !ellipsis && i + 1 < text.size() && text[i + 1] == ' ') {
      start = true;
    }
  }
  return text;
}

}  // namespace velmora::companion
