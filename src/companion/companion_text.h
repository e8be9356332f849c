// Small text tools of the offline companion: words, word cues, the topic of
// what the user said, the sentences of a reply, filling phrase templates and
// choosing among them, word limits.
//
// The companion speaks English only: a word of another script is one word
// here, but it never names a topic and is never said back. Pure functions,
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::companion {

// Words as written (runs of ASCII letters and digits, with inner
// apostrophes and hyphens, and of any other characters but ASCII
// punctuation and space), and lower-cased.
std::vector<std::string> words(std::string_view text);
std::vector<std::string> lowerWords(std::string_view text);
std::string lowered(std::string_view text);

// True for a word of Latin letters, digits, apostrophes and hyphens.
bool isLatinWord(std::string_view word);
// True when the text holds letters of another script, or mostly such.
bool hasForeignScript(std::string_view text);
bool isMostlyForeignScript(std::string_view text);

// True when `cue` (one or more words separated by spaces; a word ending in
// '*' matches any word it begins) occurs in `words` as consecutive words.
bool hasCue(std::span<const std::string> words, std::string_view cue);
// How many of `cues` occur.
int cueCount(std::span<const std::string> words, std::span<const std::string_view> cues);

// Words that carry no topic ("the", "really", "want", ...).
bool isStopWord(std::string_view lowerWord);

// What someone talked about, seen from the other side, in at most three
// words: the last noun phrase ("I failed my chemistry exam today" -> "your
// chemistry exam"), else the last notable word; empty when there is none.
std::string topicOf(std::string_view text);

// Up to `count` notable words of the texts, most frequent first, leaving out
// the words of `excluded` (names, typically).
std::vector<std::string> keywordsOf(std::span<const std::string> texts, std::size_t count,
                                     std::span<const std::string> excluded = {});

// The first trait of a trait list ("Cheerful, adorable." -> "cheerful").
std::string firstTrait(std::string_view traits);

// The spoken sentences of an in-character line: the text inside double
// quotes, split after ".", "!" and "?"; each normalised (lower case,
// letters, digits and single spaces) so that two sentences compare equal
// when they read the same.
std::vector<std::string> spokenSentences(std::string_view line);
std::string normalisedSentence(std::string_view sentence);

// Values for the placeholders of phrase templates: {user}, {agent},
// {topic}, {trait}, {theme}, {role}, {interest}, {motif}, {place}, {time},
// {thing}, {answer}.
struct PhraseSlots {
  std::string user;
  std::string agent;
  std::string topic;
  std::string trait;
  std::string theme;
  std::string role;
  std::string interest;
  std::string motif;
  std::string place;
  std::string time;
  std::string thing;
  std::string answer;
};

// True when every placeholder the template uses has a value.
bool fits(std::string_view phrase, const PhraseSlots& slots);
std::string fill(std::string_view phrase, const PhraseSlots& slots);

// Chooses among templates by hash, deterministically, steering clear of
// what was said lately.
class PhrasePicker {
 public:
  explicit PhrasePicker(std::uint64_t hash) : hash_(hash) {}

  // Among the templates that fit and say nothing already said (all that fit
  // when none is new), the one the hash and `salt` choose, filled; "" when
  // none fits. What it returns counts as said from then on.
  std::string pick(std::span<const std::string_view> phrases, const PhraseSlots& slots, std::uint64_t salt);
  // A number below `count` for `salt`.
  std::size_t choose(std::size_t count, std::uint64_t salt) const;
  // Marks a text as said: a sentence of a later pick that it contains, word
  // for word, is no longer new (so a clause said after "Oh," counts too).
  void said(std::string_view text);

 private:
  bool isNew(std::string_view text) const;

  std::uint64_t hash_;
  std::vector<std::string> said_;  // normalised, padded with spaces
};

std::size_t wordCount(std::string_view text);
// The first `limit` words, ending with "..." when words were dropped.
std::string limitWords(std::string_view text, std::size_t limit);
std::string capitalized(std::string text);
// Capital letters at the start and after each ". ", "! " and "? ".
std::string sentenceCase(std::string text);

}  // namespace velmora::companion
