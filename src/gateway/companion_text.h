// Small text tools of the offline providers: words, word cues, the topic of
// what the user said, filling phrase templates, word limits. English only.
// Pure functions, thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::gateway {

// Lower-cased words (letters, digits, inner apostrophes and hyphens).
std::vector<std::string> lowerWords(std::string_view text);

// True when `cue` (one or more words separated by spaces; a word ending in
// '*' matches any word it begins) occurs in `words` as consecutive words.
bool hasCue(std::span<const std::string> words, std::string_view cue);
// How many of `cues` occur.
int cueCount(std::span<const std::string> words, std::span<const std::string_view> cues);

// What someone talked about, seen from the other side: the last noun phrase
// ("I failed my chemistry exam today" -> "your chemistry exam", "I spent the
// evening on chess" -> "chess"), else the last notable word; empty when the
// text has none.
std::string topicOf(std::string_view text);

// Up to `count` notable words of the texts, most frequent first, leaving out
// the words of `excluded` (names, typically).
std::vector<std::string> keywordsOf(std::span<const std::string> texts, std::size_t count,
                                     std::span<const std::string> excluded = {});

// The first trait of a trait list ("Cheerful, adorable." -> "cheerful").
std::string firstTrait(std::string_view traits);

// Values for the placeholders {user}, {agent}, {topic}, {trait}, {theme},
// {role} and {event} of phrase templates.
struct PhraseSlots {
  std::string user;
  std::string agent;
  std::string topic;
  std::string trait;
  std::string theme;
  std::string role;
  std::string event;
};

// True when every placeholder the template uses has a value.
bool fits(std::string_view phrase, const PhraseSlots& slots);
std::string fill(std::string_view phrase, const PhraseSlots& slots);

// Among the templates that fit, the one chosen by `hash` (salted by `slot`
// so that different choices from one hash vary independently); empty when
// none fits.
std::string pickPhrase(std::span<const std::string_view> phrases, const PhraseSlots& slots, std::uint64_t hash,
                       std::uint64_t slot);

std::size_t wordCount(std::string_view text);
// The first `limit` words, ending with "..." when words were dropped.
std::string limitWords(std::string_view text, std::size_t limit);
std::string capitalized(std::string text);

}  // namespace velmora::gateway
