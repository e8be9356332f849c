#include "services/sentence_splitter.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/text.h"
#include "services/spoken_text.h"

namespace velmora::services {

namespace {

namespace text = platform::text;

// Where a sentence ends (`end`) and where the next one starts (`next`, past
// the white space between them).
struct Boundary {
  std::size_t end;
  std::size_t next;
};

bool isOneOf(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

// Terminators that need white space after them to end a sentence.
bool isSpacedTerminator(char32_t c) { return isOneOf(c, U".!?\u2026"); }
// Full stops of scripts written without spaces, or whose texts are read as
// sentences by them alone: ideographic and full-width, halfwidth, Devanagari
// danda and double danda, the Arabic question mark and full stop.
bool isBareTerminator(char32_t c) { return isOneOf(c, U"\u3002\uFF01\uFF1F\uFF61\u0964\u0965\u061F\u06D4"); }
bool isTerminator(char32_t c) { return isSpacedTerminator(c) || isBareTerminator(c); }
// Closing quotes and brackets that belong to the sentence they follow.
bool isCloser(char32_t c) { return isOneOf(c, U"\"')]\u2019\u201D\u00BB\u300D\u300F\uFF09"); }
bool isOpener(char32_t c) { return isOneOf(c, U"\"'([\u2018\u201C\u00AB\u300C\u300E\uFF08"); }
bool isSpacedClauseMark(char32_t c) { return isOneOf(c, U",;\u060C\u061B"); }
bool isBareClauseMark(char32_t c) { return isOneOf(c, U"\uFF0C\u3001\uFF1B"); }
bool isLineBreak(char32_t c) { return isOneOf(c, U"\n\r\u0085\u2028\u2029"); }

// Short words written with a dot that rarely end a sentence.
constexpr std::array<std::string_view, 10> kAbbreviations = {"mr", "mrs", "ms", "dr", "prof", "st", "sr", "jr", "vs", "mt"};

// Whether the word that ends just before the "." at `dot` is an
// abbreviation: one of the list, a lone letter (an initial), or a word with
// a dot of its own ("e.g", "U.S").
bool isAbbreviation(std::u32string_view pending, std::size_t start, std::size_t dot) {
  std::size_t wordStart = dot;
  while (wordStart > start && !text::isWhiteSpace(pending[wordStart - 1])) --wordStart;
  while (wordStart < dot && isOpener(pending[wordStart])) ++wordStart;
  const std::u32string_view word = pending.substr(wordStart, dot - wordStart);
  if (word.empty()) return false;
  if (word.size() == 1) return text::isLetterOrDigit(word[0]) && !(word[0] >= U'0' && word[0] <= U'9');
  if (word.find(U'.') != std::u32string_view::npos) return true;
  const std::string lowered = text::lowerCased(text::fromCodePoints(word));
  return std::find(kAbbreviations.begin(), kAbbreviations.end(), lowered) != kAbbreviations.end();
}

std::size_t skipWhiteSpace(std::u32string_view pending, std::size_t at) {
  while (at < pending.size() && text::isWhiteSpace(pending[at])) ++at;
  return at;
}

// The first boundary at or after `start`, or nullopt when there is none yet:
// either the text holds none, or the character that decides has not come.
// A `clauseMinimum` above 0 lets a clause of that many characters end it.
std::optional<Boundary> findBoundary(std::u32string_view pending, std::size_t start, bool atEnd,
                                     std::size_t clauseMinimum) {
  const std::size_t size = pending.size();
  for (std::size_t i = start; i < size; ++i) {
    const char32_t c = pending[i];
    if (isLineBreak(c)) return Boundary{i, i + 1};

    if (isTerminator(c)) {
      std::size_t end = i + 1;
      while (end < size && isTerminator(pending[end])) ++end;
      while (end < size && isCloser(pending[end])) ++end;
      if (end == size) return atEnd ? std::optional(Boundary{end, end}) : std::nullopt;
      if (isBareTerminator(c)) return Boundary{end, skipWhiteSpace(pending, end)};
      if (!text::isWhiteSpace(pending[end])) {  // "3.5", "e.g.x": inside a word
        i = end - 1;
        continue;
      }
      const std::size_t next = skipWhiteSpace(pending, end);
      if (next == size) return atEnd ? std::optional(Boundary{end, next}) : std::nullopt;
      const bool singleDot = c == U'.' && !isTerminator(pending[i + 1]);
      if (text::isLowercaseLetter(pending[next]) || (singleDot && isAbbreviation(pending, start, i))) {
        i = next - 1;
        continue;
      }
      return Boundary{end, next};
    }

    if (clauseMinimum > 0 && (isSpacedClauseMark(c) || isBareClauseMark(c))) {
      if (isSpacedClauseMark(c)) {
        if (i + 1 == size) return std::nullopt;  // "1,000" or a clause: the next character tells
        if (!text::isWhiteSpace(pending[i + 1])) continue;
      }
      const std::string clause = text::fromCodePoints(pending.substr(start, i + 1 - start));
      if (text::characterCount(trimWhitespace(clause)) >= clauseMinimum) {
        return Boundary{i + 1, skipWhiteSpace(pending, i + 1)};
      }
    }
  }
  return std::nullopt;
}

}  // namespace

SentenceSplitter::SentenceSplitter(SentenceSplitOptions options) : options_(options) {}

std::vector<std::string> SentenceSplitter::feed(std::string_view delta) {
  std::string bytes = std::move(partialSequence_);
  bytes += delta;
  const std::size_t complete = text::completeUtf8Prefix(bytes);
  partialSequence_ = bytes.substr(complete);
  bytes.resize(complete);
  pending_ += text::toCodePoints(bytes);
  return split(false);
}

std::vector<std::string> SentenceSplitter::finish() {
  pending_ += text::toCodePoints(partialSequence_);
  partialSequence_.clear();
  auto pieces = split(true);
  handedOut_ = false;
  return pieces;
}

void SentenceSplitter::discardPending() {
  pending_.clear();
  partialSequence_.clear();
}

std::vector<std::string> SentenceSplitter::split(bool atEnd) {
  std::vector<std::string> pieces;
  const auto handOut = [&](std::u32string_view piece) {
    if (std::none_of(piece.begin(), piece.end(), text::isLetterOrDigit)) return;
    pieces.push_back(trimWhitespace(text::fromCodePoints(piece)));
    handedOut_ = true;
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t clauseMinimum = handedOut_ ? 0 : options_.firstClauseMinimum;
    const auto boundary = findBoundary(pending_, start, atEnd, clauseMinimum);
    if (!boundary) break;
    handOut(std::u32string_view(pending_).substr(start, boundary->end - start));
    start = boundary->next;
  }
  pending_.erase(0, start);
  if (atEnd) {
    handOut(pending_);
    pending_.clear();
  }
  return pieces;
}

}  // namespace velmora::services
