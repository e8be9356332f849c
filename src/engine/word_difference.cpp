/*
 * Splits two texts into words, fills a table of common subsequence lengths from the ends
 * backwards, then walks it forwards to emit kept, removed and added runs. A second function
 * renders such runs as one line. The word lists are views into the caller's text, while the runs
 * returned own their strings.
 */
#include "engine/word_difference.h"

#include <algorithm>
#include <cstdint>

namespace velmora::engine {
namespace {

// Above this many word pairs the table would be too large to build.
constexpr std::size_t kMaxComparedPairs = 4'000'000;

std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  std::size_t at = text.find_first_not_of(kSpace);
  while (at != std::string_view::npos) {
    // The last word may have no space after it; the search then gives npos, which is clamped to
    // the text's size so that the next search starts there and ends the loop.
    const std::size_t end = std::min(text.find_first_of(kSpace, at), text.size());
    words.push_back(text.substr(at, end - at));
    at = text.find_first_not_of(kSpace, end);
  }
  return words;
}

void add(std::vector<WordChange>& changes, WordChange::Kind kind, std::string_view word) {
  // Extending the last run keeps neighbouring runs of different kinds, so a kept run only ever
  // borders changes. shortDifference counts on this when it picks context.
  if (!changes.empty() && changes.back().kind == kind) {
    changes.back().words += ' ';
    changes.back().words += word;
  } else {
    changes.push_back(WordChange{kind, std::string(word)});
  }
}

// Joins the half-open range [from, to); an empty range gives "".
std::string joined(const std::vector<std::string_view>& words, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) text += ' ';
    text += words[i];
  }
  return text;
}

}  // namespace

std::vector<WordChange> wordDifference(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = wordsOf(before);
  const std::vector<std::string_view> b = wordsOf(after);
  std::vector<WordChange> changes;
  // 2000 words against 2000 is exactly the limit and is still compared; one word more on either
  // side is not.
  if (a.size() * b.size() > kMaxComparedPairs) {
    if (!a.empty()) changes.push_back({WordChange::Kind::removed, joined(a, 0, a.size())});
    if (!b.empty()) changes.push_back({WordChange::Kind::added, joined(b, 0, b.size())});
    return changes;
  }
  // common[i][j]: the longest common subsequence of a[i..] and b[j..].
  const std::size_t width = b.size() + 1;
  // The extra last row and column stay 0, so the reads at i + 1 and j + 1 need no bounds check.
  std::vector<std::uint32_t> common((a.size() + 1) * width, 0);
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i * width + j] = a[i] == b[j] ? common[(i + 1) * width + j + 1] + 1
                                           : std::max(common[(i + 1) * width + j], common[i * width + j + 1]);
    }
  }
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      add(changes, WordChange::Kind::same, a[i]);
      ++i;
      // On a tie the removal goes first: "a b" against "a c" gives same "a", removed "b", added
      // "c".
      ++j;
    } else if (i < a.size() && (j == b.size() || common[(i + 1) * width + j] >= common[i * width + j + 1])) {
      add(changes, WordChange::Kind::removed, a[i++]);
    } else {
      add(changes, WordChange::Kind::added, b[j++]);
    }
  }
  return changes;
}

std::string shortDifference(const std::vector<WordChange>& changes, std::size_t context) {
  const bool changed = std::any_of(changes.begin(), changes.end(),
                                   [](const WordChange& change) { return change.kind != WordChange::Kind::same; });
  if (!changed) return "unchanged";
  std::string line;
  for (std::size_t n = 0; n < changes.size(); ++n) {
    const WordChange& change = changes[n];
    if (!line.empty()) line += ' ';
    if (change.kind == WordChange::Kind::removed) {
      line += "[-" + change.words + "-]";
    } else if (change.kind == WordChange::Kind::added) {
      line += "{+" + change.words + "+}";
    } else {
      const std::vector<std::string_view> words = wordsOf(change.words);
      // Only the words next to a change give context.
      const std::size_t afterChange = n > 0 ? context : 0;
      // With a context of 3, a kept run between two changes is cut from 7 words on, but a first or
      // last run from 4 words on, as only one side borders a change.
      const std::size_t beforeChange = n + 1 < changes.size() ? context : 0;
      if (words.size() <= afterChange + beforeChange) {
        line += change.words;
      } else {
        std::string shown = joined(words, 0, afterChange);
        shown += shown.empty() ? "…" : " …";
        if (beforeChange > 0) shown += ' ' + joined(words, words.size() - beforeChange, words.size());
        line += shown;
      }
    }
  }
  return line;
}

}  // namespace velmora::engine
