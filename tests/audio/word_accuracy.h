// Word accuracy of a transcript: 1 - (word edit distance / reference words),
// the usual measure of a recogniser (it can drop below zero when the
// transcript inserts many words). Words are compared case-insensitively.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::testing {

inline std::vector<std::string> lowerCaseWords(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> words;
  for (std::string word; in >> word;) {
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    words.push_back(word);
  }
  return words;
}

// Substitutions, insertions and deletions that turn `reference` into `hypothesis`.
inline std::size_t wordEditDistance(std::string_view reference, std::string_view hypothesis) {
  const auto ref = lowerCaseWords(reference);
  const auto hyp = lowerCaseWords(hypothesis);
  std::vector<std::size_t> row(hyp.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= ref.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= hyp.size(); ++j) {
      std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[hyp.size()];
}

// Accumulates errors over many utterances, as corpora are scored.
struct WordScore {
  std::size_t errors = 0;
  std::size_t words = 0;

  void add(std::string_view reference, std::string_view hypothesis) {
    errors += wordEditDistance(reference, hypothesis);
    words += lowerCaseWords(reference).size();
  }
  double accuracy() const { return words == 0 ? 0.0 : 1.0 - static_cast<double>(errors) / static_cast<double>(words); }
};

}  // namespace velmora::testing
