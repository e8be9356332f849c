// The difference between two texts word by word, for showing what a
// reflection changed: the words both keep, the words only the first has and
// the words only the second has, in reading order. Words are runs of
// anything but white space; white space itself is not compared.
//
// Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::engine {

struct WordChange {
  enum class Kind { same, removed, added };
  Kind kind = Kind::same;
  std::string words;  // one run of words of that kind, joined by single spaces
  bool operator==(const WordChange&) const = default;
};

// A shortest edit script over the words (a longest common subsequence);
// removals come before additions where both replace one stretch. Texts
// longer than a few thousand words each are compared as wholes (all
// removed, all added).
std::vector<WordChange> wordDifference(std::string_view before, std::string_view after);

// One line for a terminal: removed runs as [-…-], added ones as {+…+}, and
// unchanged runs longer than 2 × `context` words cut to their first and last
// `context` words around "…". "unchanged" when nothing changed.
std::string shortDifference(const std::vector<WordChange>& changes, std::size_t context = 3);

}  // namespace velmora::engine
